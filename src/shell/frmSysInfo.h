#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// System information of our own where the platform has no program for it:
// the report of SystemReport, selectable and with a button to copy it.
class frmSysInfo : public QDialog
{
    Q_OBJECT
public:
    frmSysInfo(const QString &report, QWidget *owner);

    QPlainTextEdit *txtReport = nullptr;
    QPushButton *cmdCopy = nullptr;
    QPushButton *cmdClose = nullptr;
};
