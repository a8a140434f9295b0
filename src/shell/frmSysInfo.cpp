/*
 * Shows a text report in a read-only, unwrapped editor with a fixed-width font, with Copy and
 * Close buttons below it. The constructor builds the editor and buttons, wires Copy to the
 * clipboard and Close to accept, and lays them out. It then sizes the window so the report's
 * longest line fits.
 */
#include "shell/frmSysInfo.h"

#include "search/DialogGeometry.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtMath>

frmSysInfo::frmSysInfo(const QString &report, QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("System Information"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    txtReport = new QPlainTextEdit(this);
    txtReport->setReadOnly(true);
    // No wrapping and a fixed-width font keep each report line on one screen line, so the width
    // worked out below matches what is shown.
    txtReport->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtReport->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    txtReport->setPlainText(report);

    // A supporter usually asks for the whole report in a mail.
    cmdCopy = new QPushButton(QStringLiteral("&Copy"), this);
    cmdClose = new QPushButton(QStringLiteral("Close"), this);
    // Close is the default button, so Enter dismisses the dialog.
    cmdClose->setDefault(true);
    connect(cmdCopy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(txtReport->toPlainText()); });
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);

    const QVBoxLayout *layout =
        DialogGeometry::contentAboveButtons(this, txtReport, {cmdCopy, cmdClose});

    // Wide enough for the longest line (the operating system's or the
    // settings file's), as far as the screen allows.
    const QFontMetrics fm(txtReport->font());
    int widest = 0;
    for (const QString &line : report.split(QLatin1Char('\n')))
        widest = qMax(widest, fm.horizontalAdvance(line));
    const QMargins m = layout->contentsMargins();
    // Everything around the text that takes width: the layout margins, the frame on both sides,
    // the document margin on both sides (rounded up), the cursor, and a vertical scroll bar.
    const int chrome = m.left() + m.right() + 2 * txtReport->frameWidth() +
                       2 * qCeil(txtReport->document()->documentMargin()) +
                       txtReport->cursorWidth() +
                       txtReport->verticalScrollBar()->sizeHint().width();
    // For example, a widest line of 700 pixels plus 60 of chrome gives 760. A report whose widest
    // line is 300 stays at the 560 floor.
    int width = qMax(560, widest + chrome);
    // Limited to the screen's available width when the dialog has a screen; the height is always
    // 380.
    if (const QScreen *s = screen())
        width = qMin(width, s->availableGeometry().width());
    resize(width, 380);
}
