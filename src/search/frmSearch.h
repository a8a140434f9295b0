#pragma once

#include "search/SearchOperations.h"

#include <QDialog>
#include <QString>

#include <memory>

class QCheckBox;
class QComboBox;
class QPushButton;
class clsIniFile;

// The Find dialog. It does not search: OK raises SearchFile and hides the
// dialog, and the main window's timer runs the find with findRequest().
// Its options and history come from the settings file each time it becomes
// the active window, so choices not confirmed by OK do not survive.
class frmSearch : public QDialog
{
    Q_OBJECT
public:
    // iniPath: the settings file; empty for the program's own.
    explicit frmSearch(QWidget *parent = nullptr, const QString &iniPath = QString());
    ~frmSearch() override;

    QComboBox *SearchItem = nullptr;
    QCheckBox *chkWholeWord = nullptr;
    QCheckBox *chkMatchCase = nullptr;
    QCheckBox *chkWordWrap = nullptr;
    QPushButton *OK = nullptr;
    QPushButton *Cancel = nullptr;

    // Set by OK, cleared by Cancel and by the main window after the find.
    bool SearchFile = false;

    // What the dialog's controls say now (it may be hidden): the edit text
    // of SearchItem and the three check boxes.
    FindRequest findRequest() const;

    // The Esc key and the close box act as Cancel.
    void reject() override;

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void Form_Activate();
    void OK_Click();
    void Cancel_Click();
    void AddSearchHistory();
    void SaveSearchSettings();
    clsIniFile &ini();

    QString m_iniPath;
    std::unique_ptr<clsIniFile> m_ini;
    bool m_activatePending = true;
    bool m_placed = false;
};
