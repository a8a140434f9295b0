/*
 * Implements the dialog interface with Qt's standard file and print dialogs. Both file dialogs
 * list all files and start where Qt chooses. They return an empty name when the user cancels.
 */
#include "shell/ShellDialogs.h"

#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>

namespace {
const QString kFilter = QStringLiteral("All Files (*)");
}

QString StandardShellDialogs::openFileName(QWidget *parent, const QString &title)
{
    return QFileDialog::getOpenFileName(parent, title, QString(), kFilter);
}

QString StandardShellDialogs::saveFileName(QWidget *parent, const QString &title)
{
    // The file commands ask about overwriting themselves.
    return QFileDialog::getSaveFileName(parent, title, QString(), kFilter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

bool StandardShellDialogs::print(QWidget *parent, QPrinter *printer, bool selection)
{
    QPrintDialog dialog(printer, parent);
    dialog.setWindowTitle(QStringLiteral("Print"));
    QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintToFile;
    if (selection) {
        options |= QAbstractPrintDialog::PrintSelection;
        // With a selection, the range is set in advance so the dialog opens with only the
        // selection chosen. Without one, the printer's range stays as it was.
        printer->setPrintRange(QPrinter::Selection);
    }
    dialog.setOptions(options);
    return dialog.exec() == QDialog::Accepted;
}
