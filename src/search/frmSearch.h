#pragma once

#include "search/RequestDialog.h"
#include "search/SearchOperations.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QPushButton;

// The Find dialog. It does not search: OK raises SearchFile and hides the
// dialog, and the main window's timer runs the find with findRequest().
// Its options and history come from the settings file each time it becomes
// the active window, so choices not confirmed by OK do not survive.
class frmSearch : public RequestDialog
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

    // Set by OK, cleared by Cancel and by the main window after the find.
    bool SearchFile = false;

    // What the dialog's controls say now (it may be hidden): the edit text
    // of SearchItem and the three check boxes.
    FindRequest findRequest() const;

protected:
    bool &requested() override { return SearchFile; }
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void Form_Activate();
    void OK_Click();
    void AddSearchHistory();
    void SaveSearchSettings();

    bool m_activatePending = true;
};
