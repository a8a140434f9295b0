#pragma once

#include "search/RequestDialog.h"
#include "search/SearchOperations.h"

#include <QString>

#include <array>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;

// The Replace dialog. It does not replace: OK raises ReplaceFile and hides
// the dialog, and the main window's timer runs the replace with
// replaceRequest(). The main window fills it from the settings file once, at
// start (LoadStoredSettings); after that its controls keep the operator's
// last choices until the program ends, confirmed or not.
class frmReplace : public RequestDialog
{
    Q_OBJECT
public:
    // iniPath: the settings file that OK writes; empty for the program's own.
    explicit frmReplace(QWidget *parent = nullptr, const QString &iniPath = QString());
    ~frmReplace() override;

    QComboBox *SearchItem = nullptr;
    QComboBox *ReplaceItem = nullptr;
    QCheckBox *chkWholeWord = nullptr;
    QCheckBox *chkMatchCase = nullptr;
    // Prompted, Next Case, All Cases.
    std::array<QRadioButton *, 3> chkRange{};
    QPushButton *OK = nullptr;

    // Set by OK, cleared by Cancel and by the main window after the replace.
    bool ReplaceFile = false;
    // 0 Prompted, 1 Next Case, 2 All Cases: the selected chkRange button.
    qint16 ReplaceRange = 0;

    // The stored range, options and histories, read through the main
    // window's settings object in the main window's load order.
    void LoadStoredSettings(clsIniFile &ini);

    // What the dialog's controls say now (it may be hidden).
    ReplaceRequest replaceRequest() const;

protected:
    bool &requested() override { return ReplaceFile; }
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void chkRange_Click(int index);
    void OK_Click();
    void SaveReplaceSettings();

    QButtonGroup *m_rangeGroup = nullptr;
};
