/*
 * Routes an upload's text into the editor: each call asks for the active document window and falls
 * back to the document newDocument made, held by a QPointer so it reads null once that window
 * closes. newDocument turns undo off for the document it makes, and loadFile turns it back on.
 */
#include "shell/DocumentReceiver.h"

#include "shell/DocumentText.h"

DocumentReceiver::DocumentReceiver(std::function<DocumentText *()> newDocument,
                                   std::function<DocumentText *()> activeDocument)
    : m_new(std::move(newDocument)), m_active(std::move(activeDocument))
{
}

DocumentText *DocumentReceiver::target() const
{
    // An empty m_active function or a null answer both fall through to the made document.
    DocumentText *active = m_active ? m_active() : nullptr;
    return active ? active : m_made.data();
}

void DocumentReceiver::newDocument()
{
    m_made = m_new();
    // A long capture passes through the display in pieces that are cut away
    // again; undo would keep every one of them.
    if (m_made)
        m_made->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0UL);
}

qsizetype DocumentReceiver::length() const
{
    const DocumentText *doc = target();
    return doc ? doc->view().size() : 0;
}

void DocumentReceiver::append(const QByteArray &text)
{
    DocumentText *doc = target();
    if (!doc)
        return;
    // Putting the caret at the end leaves an empty selection there, so setSelText inserts rather
    // than replaces.
    doc->setSelStart(doc->view().size());
    doc->setSelText(text);
}

void DocumentReceiver::keepLast(qsizetype count)
{
    DocumentText *doc = target();
    if (!doc)
        return;
    const QByteArrayView all = doc->view();
    // qMin keeps the cut inside the content: keeping 500 of 200 bytes slices from 0, the whole
    // text.
    const QByteArray tail = all.sliced(all.size() - qMin(count, all.size())).toByteArray();
    doc->setVisible(false);
    doc->setContent(tail);
    doc->setVisible(true);
    // The caret goes after the kept tail, so the next append lands at the end.
    doc->setSelStart(tail.size());
}

bool DocumentReceiver::loadFile(const QString &path, QString *error)
{
    DocumentText *doc = target();
    if (!doc) {
        m_made = m_new();
        doc = m_made;
    }
    if (!doc)
        return true;
    const bool loaded = doc->LoadFile(path, error);
    // Only the made document had undo turned off by newDocument, so only it gets undo back, with
    // an empty history.
    if (doc == m_made) {
        doc->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1UL);
        doc->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    }
    return loaded;
}
