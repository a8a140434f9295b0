#pragma once

#include <QString>

class QWidget;
class QPrinter;

// The file and print dialogs of the file commands. The editor shows the
// real dialogs; tests answer them without a person.
class ShellDialogs
{
public:
    virtual ~ShellDialogs() = default;
    // An empty result means the dialog was left without a name.
    virtual QString openFileName(QWidget *parent, const QString &title) = 0;
    virtual QString saveFileName(QWidget *parent, const QString &title) = 0;
    // False when the user cancelled. `selection` offers printing the selection.
    virtual bool print(QWidget *parent, QPrinter *printer, bool selection) = 0;
};

class StandardShellDialogs : public ShellDialogs
{
public:
    QString openFileName(QWidget *parent, const QString &title) override;
    QString saveFileName(QWidget *parent, const QString &title) override;
    bool print(QWidget *parent, QPrinter *printer, bool selection) override;
};
