/*
 * One editor window for an NC program. It holds the text control, keeps the change mark, records
 * whether the file matches the text, and saves through the shell's dialogs. Edits set Tag to
 * "Changed". Closing with that mark asks to save and may refuse to close. A successful write emits
 * textWritten.
 */
#include "shell/frmDocument.h"

#include "host/Host.h"
#include "shell/DocumentText.h"
#include "shell/ShellDialogs.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace
{
// 100 twips at the usual 96 dots per inch.
constexpr int kMargin = 7;
} // namespace

frmDocument::frmDocument(ShellDialogs *dialogs, QWidget *parent)
    : QWidget(parent), m_dialogs(dialogs)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    rtfText = new DocumentText(this);
    layout->addWidget(rtfText);
    setFocusProxy(rtfText);
    // Every edit reports Change. From then on the file no longer holds the text.
    connect(rtfText, &DocumentText::Change, this, [this] {
        Tag = QStringLiteral("Changed");
        m_textInFile = false;
    });
}

void frmDocument::setFilePath(const QString &path)
{
    m_filePath = path;
    setCaption(path);
}

bool frmDocument::writeTo(const QString &path)
{
    QString error;
    if (rtfText->SaveFile(path, &error)) {
        m_textInFile = true;
        emit textWritten();
        return true;
    }
    Host::current().message(QStringLiteral("Could not save \"%1\": %2").arg(ShownName(path), error),
                            MsgIcon::Critical);
    return false;
}

bool frmDocument::SaveDocument()
{
    QString path;
    if (!isUntitled()) {
        path = filePath();
    } else {
        path = m_dialogs->saveFileName(this, QStringLiteral("Save"));
        // An empty name means nothing is written, and the document stays untitled.
        if (path.isEmpty())
            return false;
        // The path is set before writing, so the document keeps its new name even when the write
        // fails.
        setFilePath(path);
    }
    return writeTo(path);
}

void frmDocument::closeEvent(QCloseEvent *event)
{
    // An empty mark or a "Saved" mark closes without a question.
    if (Tag == QLatin1String("Changed")) {
        const MsgAnswer answer = Host::current().message(
            QStringLiteral("Do you want to save changes to '%1' ?").arg(caption()),
            MsgIcon::Question, MsgButtons::YesNoCancel);
        if (answer == MsgAnswer::Cancel) {
            event->ignore();
            return;
        }
        // A save that wrote nothing (left without a name, or failed) keeps
        // the window: closing it would throw the operator's edits away.
        if (answer == MsgAnswer::Yes && !SaveDocument()) {
            event->ignore();
            return;
        }
        // After No, or after a successful save, the mark becomes "Saved" and the window closes.
        Tag = QStringLiteral("Saved");
    }
    // Frees the document's slot for NewDocument and drops it from the main window's list of open
    // documents.
    m_closed = true;
    event->accept();
}
