#pragma once

#include "shell/ShellDialogs.h"

#include <QPrinter>
#include <QStringList>

// File and print dialogs answered by the test: each call takes the next
// scripted file name (empty when the script is exhausted: "cancelled").
class FakeShellDialogs : public ShellDialogs
{
public:
    QStringList names;
    QStringList titles;
    QString pdfPath; // print goes to this PDF; empty: the print dialog is cancelled
    bool printOfferedSelection = false;

    QString openFileName(QWidget *, const QString &title) override { return next(title); }
    QString saveFileName(QWidget *, const QString &title) override { return next(title); }
    bool print(QWidget *, QPrinter *printer, bool selection) override
    {
        titles.append(QStringLiteral("Print"));
        printOfferedSelection = selection;
        if (pdfPath.isEmpty())
            return false;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdfPath);
        return true;
    }

private:
    QString next(const QString &title)
    {
        titles.append(title);
        return names.isEmpty() ? QString() : names.takeFirst();
    }
};
