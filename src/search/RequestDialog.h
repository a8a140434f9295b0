#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class QButtonGroup;
class QPushButton;
class QRadioButton;
class clsIniFile;

// What the Find, Replace, Upload and DNC dialogs share. Such a dialog starts
// nothing itself: its confirming button raises a flag and hides it, and the
// main window's execution timer runs the operation. Cancel, the Esc key and
// the close box lower the flag and hide it. It opens in the centre of the
// screen the first time, and writes the settings file it was given.
class RequestDialog : public QDialog
{
    Q_OBJECT
public:
    ~RequestDialog() override;

    QPushButton *Cancel = nullptr;

    void reject() override;

protected:
    // iniPath: the settings file the dialog writes; empty for the program's own.
    RequestDialog(QWidget *parent, const QString &iniPath);

    // The dialog's object name, caption and fixed size in twips. It stays
    // above the editor; only with `closeBox` has it a close box.
    void setUp(const char *name, const QString &title, int widthTwips, int heightTwips,
               bool closeBox);

    // The flag the main window's timer looks for.
    virtual bool &requested() = 0;
    // The confirming button's last step.
    void request();
    void cancel();

    // The confirming button, with `caption`, and Cancel, placed in twips;
    // with a `name` for the first, Cancel is named "Cancel". Neither answers
    // Enter unless it has the focus; `confirm` runs on a click of the first,
    // cancel() on one of Cancel.
    QPushButton *addButtons(const QString &caption, const char *name, const QRect &confirmAt,
                            const QRect &cancelAt, const std::function<void()> &confirm);
    // Option buttons one under another in `frame`: the first at (left, top)
    // in twips, each next 360 twips lower, `width` wide and `height` high or
    // more as DialogGeometry::placed() grows it. With a `name` each is named
    // after it and its index. They make up the group returned, their index
    // as id.
    template <std::size_t N>
    QButtonGroup *addOptions(std::array<QRadioButton *, N> &buttons,
                             const std::array<QString, N> &captions, QWidget *frame,
                             const QRect &first, const char *name)
    {
        return addOptions(buttons.data(), captions.data(), int(N), frame, first, name);
    }
    // `click` runs with the id of each button of `group` that becomes
    // selected: selecting one from code counts as a click, as the main
    // window's load relies on.
    void onSelect(QButtonGroup *group, const std::function<void(int id)> &click);

    clsIniFile &ini();
    void showEvent(QShowEvent *e) override;

private:
    QButtonGroup *addOptions(QRadioButton **buttons, const QString *captions, int count,
                             QWidget *frame, const QRect &first, const char *name);

    QString m_iniPath;
    std::unique_ptr<clsIniFile> m_ini;
    bool m_placed = false;
};
