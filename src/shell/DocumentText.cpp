#include "shell/DocumentText.h"

#include "prepare/BlockWriter.h"
#include "search/TextSearch.h"
#include "shell/DocumentAccessible.h"
#include "shell/FileModule.h"
#include "shell/GcodeLexer.h"

#include <Qsci/qsciprinter.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontDatabase>
#include <QMimeData>
#include <QSaveFile>

namespace
{

QFont documentFont()
{
    // Courier New where it exists; otherwise the system's fixed font.
    QFont f(QStringLiteral("Courier New"));
    f.setStyleHint(QFont::TypeWriter);
    if (!QFontInfo(f).fixedPitch())
        f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(11.25);
    f.setBold(true);
    return f;
}

using Sci = QsciScintillaBase;

} // namespace

DocumentText::DocumentText(QWidget *parent) : QsciScintilla(parent)
{
    DocumentAccessible::install();
    setUtf8(false);
    setDocumentProperties();
    SendScintilla(Sci::SCI_SETPASTECONVERTENDINGS, 0);
    setWrapMode(WrapNone);

    m_font = documentFont();
    setFont(m_font);
    m_lexer = new GcodeLexer(this);
    m_lexer->setBaseFont(m_font);
    setLexer(m_lexer);

    setMarginType(0, NumberMargin);
    setMarginsFont(m_font);
    updateMarginWidth();

    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int updated) {
        if ((updated & SC_UPDATE_V_SCROLL) && lexer())
            m_lexer->styleVisible();
        // Bulk changes made with the notifications off still come here.
        if (updated & SC_UPDATE_CONTENT)
            updateMarginWidth();
    });
    connect(this, &QsciScintilla::textChanged, this, [this] {
        updateMarginWidth();
        emit Change();
    });

    // QScintilla turns every insert and delete notification into an
    // accessibility event whose offset it counts character by character
    // from the start of the document, whether or not a tool listens: a
    // keystroke at the end of a 200 MB program cost most of a second. A
    // notification passes the mask when any of its flags is in it, so the
    // flags that come with an insert or delete (performed by the user, by
    // undo or redo, the steps of an undo, the start of an action) are left
    // out with them, and so are the style changes nobody here reads.
    // Scintilla's notices before each edit stay, and the edits are
    // announced by announceChanges(), with offsets that are positions (one
    // byte a character).
    SendScintilla(Sci::SCI_SETMODEVENTMASK,
                  static_cast<unsigned long>(
                      Sci::SC_MODEVENTMASKALL &
                      ~(Sci::SC_MOD_INSERTTEXT | Sci::SC_MOD_DELETETEXT | Sci::SC_MOD_CHANGESTYLE |
                        Sci::SC_PERFORMED_USER | Sci::SC_PERFORMED_UNDO | Sci::SC_PERFORMED_REDO |
                        Sci::SC_MULTISTEPUNDOREDO | Sci::SC_LASTSTEPINUNDOREDO |
                        Sci::SC_MULTILINEUNDOREDO | Sci::SC_STARTACTION)));
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char *text, int length) {
                beforeEdit(position, type, text, length);
            });
}

void DocumentText::beforeEdit(int position, int type, const char *text, int length)
{
    const bool insert = type & Sci::SC_MOD_BEFOREINSERT;
    if (!insert && !(type & Sci::SC_MOD_BEFOREDELETE))
        return;
    Q_UNUSED(text); // QScintilla passes none with these notices
    if (m_edits.isEmpty())
        m_linesBeforeEdits = static_cast<long>(SendScintilla(Sci::SCI_GETLINECOUNT));
    if (QAccessible::isActive()) {
        // The last insert is done by now: its text is in place.
        takeInsertedText();
        // A delete's text is still in the document.
        m_edits.append({insert, position, length, insert ? QByteArray() : range(position, length)});
    } else {
        m_edits.append({insert, position, length, QByteArray()});
    }
    if (!m_announceQueued) {
        m_announceQueued = true;
        QMetaObject::invokeMethod(this, &DocumentText::announceChanges, Qt::QueuedConnection);
    }
}

QByteArray DocumentText::range(qsizetype position, qsizetype length) const
{
    const auto *from = reinterpret_cast<const char *>(static_cast<quintptr>(
        SendScintilla(Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(position),
                      static_cast<long>(length))));
    return from ? QByteArray(from, length) : QByteArray();
}

void DocumentText::takeInsertedText()
{
    if (!m_edits.isEmpty() && m_edits.last().insert && m_edits.last().text.isEmpty())
        m_edits.last().text = range(m_edits.last().position, m_edits.last().length);
}

void DocumentText::announceChanges()
{
    m_announceQueued = false;
    if (m_edits.isEmpty())
        return;
    if (QAccessible::isActive())
        takeInsertedText();
    const QList<Edit> edits = std::exchange(m_edits, {});
    if (QAccessible::isActive()) {
        for (const Edit &e : edits) {
            const QString text = QString::fromLatin1(e.text);
            if (e.insert) {
                QAccessibleTextInsertEvent event(this, int(e.position), text);
                QAccessible::updateAccessibility(&event);
            } else {
                QAccessibleTextRemoveEvent event(this, int(e.position), text);
                QAccessible::updateAccessibility(&event);
            }
        }
    }
    emit textChanged();
    if (SendScintilla(Sci::SCI_GETLINECOUNT) != m_linesBeforeEdits)
        emit linesChanged();
}

// The operator's commands announce their edits before they return.
#define ANNOUNCED(call)                                                                            \
    do {                                                                                           \
        call;                                                                                      \
        announceChanges();                                                                         \
    } while (false)

void DocumentText::keyPressEvent(QKeyEvent *event)
{
    ANNOUNCED(QsciScintilla::keyPressEvent(event));
}

void DocumentText::inputMethodEvent(QInputMethodEvent *event)
{
    ANNOUNCED(QsciScintilla::inputMethodEvent(event));
}

void DocumentText::dropEvent(QDropEvent *event)
{
    ANNOUNCED(QsciScintilla::dropEvent(event));
}

void DocumentText::mouseReleaseEvent(QMouseEvent *event)
{
    ANNOUNCED(QsciScintilla::mouseReleaseEvent(event));
}

void DocumentText::undo()
{
    ANNOUNCED(QsciScintilla::undo());
}

void DocumentText::redo()
{
    ANNOUNCED(QsciScintilla::redo());
}

void DocumentText::cut()
{
    ANNOUNCED(QsciScintilla::cut());
}

void DocumentText::paste()
{
    ANNOUNCED(QsciScintilla::paste());
}

void DocumentText::clear()
{
    ANNOUNCED(QsciScintilla::clear());
}

void DocumentText::setText(const QString &text)
{
    ANNOUNCED(QsciScintilla::setText(text));
}

void DocumentText::append(const QString &text)
{
    ANNOUNCED(QsciScintilla::append(text));
}

void DocumentText::insert(const QString &text)
{
    ANNOUNCED(QsciScintilla::insert(text));
}

void DocumentText::insertAt(const QString &text, int line, int index)
{
    ANNOUNCED(QsciScintilla::insertAt(text, line, index));
}

void DocumentText::removeSelectedText()
{
    ANNOUNCED(QsciScintilla::removeSelectedText());
}

void DocumentText::replaceSelectedText(const QString &text)
{
    ANNOUNCED(QsciScintilla::replaceSelectedText(text));
}

void DocumentText::replace(const QString &replaceStr)
{
    ANNOUNCED(QsciScintilla::replace(replaceStr));
}

#undef ANNOUNCED

DocumentText::~DocumentText() = default;

void DocumentText::updateMarginWidth()
{
    const int lines = static_cast<int>(SendScintilla(Sci::SCI_GETLINECOUNT));
    const int digits = QString::number(lines).size();
    if (digits == m_marginDigits)
        return;
    m_marginDigits = digits;
    setMarginWidth(0, QString(qMax(digits, 3) + 1, QLatin1Char('9')));
}

bool DocumentText::LoadFile(const QString &path, QString *error)
{
    FileModule::FileReader file;
    QString why;
    if (!file.open(path, &why)) {
        if (error)
            *error = why;
        return false;
    }
    return LoadFile(file, error);
}

void DocumentText::setDocumentProperties()
{
    SendScintilla(Sci::SCI_SETCODEPAGE, 0);
    // New documents and Enter use CR LF, which the control expects; pasted
    // text keeps the line ends it has.
    setEolMode(EolWindows);
    setTabWidth(4);
}

bool DocumentText::LoadFile(FileModule::FileReader &file, QString *error)
{
    const bool large = file.size() > LargeProgramBytes;
    if (large || m_large)
        return loadDocument(file, large, error);
    // Read straight into the control: a copy of the whole file beside it
    // would double the memory a large program needs. What was there is kept
    // to be put back, which costs nothing for a new document.
    const QByteArray before = view().isEmpty() ? QByteArray() : bytes();
    const long mask = beginContent(file.size());
    QString why;
    const bool read = file.read([this](QByteArrayView part) { appendContent(part); }, &why);
    if (!read) {
        SendScintilla(Sci::SCI_CLEARALL);
        appendContent(before);
        if (error)
            *error = why;
    }
    endContent(mask);
    return read;
}

bool DocumentText::loadDocument(FileModule::FileReader &file, bool large, QString *error)
{
    // The text goes into a document of its own; the one shown is kept until
    // the read is through, so that a failed read leaves it as it was. The
    // new document is set to one byte a character while it is empty:
    // Scintilla makes its documents UTF-8, and changing the code page of a
    // full one costs a pass over every line (1.7 s for a gigabyte).
    // (Scintilla's loader fills a document before it is shown, so its code
    // page can only be set once it is full.)
    const auto pointer = [](long value) {
        return reinterpret_cast<void *>(static_cast<quintptr>(value));
    };
    void *const old = pointer(SendScintilla(Sci::SCI_GETDOCPOINTER));
    void *const document = pointer(SendScintilla(
        Sci::SCI_CREATEDOCUMENT, static_cast<unsigned long>(file.size() + 1),
        large ? long(Sci::SC_DOCUMENTOPTION_STYLES_NONE) : long(Sci::SC_DOCUMENTOPTION_DEFAULT)));
    const QString noMemory = QStringLiteral("not enough memory for %L1 bytes").arg(file.size());
    if (!document) {
        if (error)
            *error = noMemory;
        return false;
    }
    const bool becomesLarge = large && !m_large;
    // Colouring a document without styles would only cost time; the lexer
    // goes while the old document is shown, since taking it from a document
    // of millions of lines costs seconds.
    if (becomesLarge) {
        setLexer(nullptr);
        setFont(m_font);
        setMarginsFont(m_font);
    }
    SendScintilla(Sci::SCI_ADDREFDOCUMENT, 0UL, old);
    SendScintilla(Sci::SCI_SETDOCPOINTER, 0UL, document);
    SendScintilla(Sci::SCI_RELEASEDOCUMENT, 0UL, document);
    setDocumentProperties();
    SendScintilla(Sci::SCI_SETSTATUS, 0UL);
    const long mask = beginContent(file.size());
    // Each piece Scintilla takes costs it about as much again as a few
    // megabytes of text (measured: a 300 MB program in 1 MB pieces took 2.5
    // times as long as in 16 MB pieces).
    file.setPartSize(16 << 20);
    QString why;
    bool read = file.read([this](QByteArrayView part) { appendContent(part); }, &why);
    if (read && SendScintilla(Sci::SCI_GETSTATUS) != 0) {
        read = false;
        why = noMemory;
        SendScintilla(Sci::SCI_SETSTATUS, 0UL);
    }
    if (!read) {
        // QScintilla's own document object still points at the first
        // document; it is never shared, so it is never used again.
        SendScintilla(Sci::SCI_SETDOCPOINTER, 0UL, old);
        SendScintilla(Sci::SCI_RELEASEDOCUMENT, 0UL, old);
        SendScintilla(Sci::SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask));
        if (becomesLarge)
            setLexer(m_lexer);
        if (error)
            *error = why;
        return false;
    }
    SendScintilla(Sci::SCI_RELEASEDOCUMENT, 0UL, old);
    // The lexer's language is kept with the document it was set on.
    if (!large && m_large)
        setLexer(m_lexer);
    m_large = large;
    m_marginDigits = 0;
    endContent(mask);
    return true;
}

void DocumentText::setContent(QByteArrayView data)
{
    const long mask = beginContent(data.size());
    appendContent(data);
    endContent(mask);
}

long DocumentText::beginContent(qsizetype size)
{
    // A loaded file is no edit to undo, and 50 MB of undo history would
    // double the memory.
    SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 0UL);
    // Per-insertion notifications cost more than the insertion itself on a
    // large file; nobody needs them for a load.
    const long mask = SendScintilla(Sci::SCI_GETMODEVENTMASK);
    SendScintilla(Sci::SCI_SETMODEVENTMASK, 0UL);
    SendScintilla(Sci::SCI_CLEARALL);
    SendScintilla(Sci::SCI_ALLOCATE, static_cast<unsigned long>(size + 1));
    return mask;
}

void DocumentText::appendContent(QByteArrayView part)
{
    // APPENDTEXT takes a length, so NUL bytes survive.
    SendScintilla(Sci::SCI_APPENDTEXT, static_cast<uintptr_t>(part.size()), part.constData());
}

void DocumentText::endContent(long mask)
{
    SendScintilla(Sci::SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask));
    SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 1UL);
    SendScintilla(Sci::SCI_EMPTYUNDOBUFFER);
    SendScintilla(Sci::SCI_SETSAVEPOINT);
    SendScintilla(Sci::SCI_GOTOPOS, 0UL);
    // With the notifications off, textChanged never came to widen the margin.
    updateMarginWidth();
    emit Change();
}

QByteArrayView DocumentText::view() const
{
    const auto length = static_cast<qsizetype>(SendScintilla(Sci::SCI_GETLENGTH));
    const char *data = reinterpret_cast<const char *>(SendScintilla(Sci::SCI_GETCHARACTERPOINTER));
    return QByteArrayView(data, length);
}

QByteArray DocumentText::bytes() const
{
    return view().toByteArray();
}

bool DocumentText::SaveFile(const QString &path, QString *error) const
{
    // Unbuffered: a buffered write takes every byte, and the flush inside
    // commit() then takes a short write on a full disk for success, which
    // put a cut-off file in place of the old one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (!writeFully(file, view()) || !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

QByteArray DocumentText::SelBytes() const
{
    const qsizetype start = SelStart();
    return view().sliced(start, SelLength()).toByteArray();
}

bool DocumentText::SelPrint(QsciPrinter *printer)
{
    // Printing a copy that holds just the selection prints exactly it, not
    // the whole lines around it.
    DocumentText copy;
    copy.setContent(SelLength() > 0 ? SelBytes() : bytes());
    copy.setMarginWidth(0, 0);
    return printer->printRange(&copy) >= 0;
}

qsizetype DocumentText::Find(const QByteArray &text, qsizetype start, int options)
{
    const qsizetype at = TextSearch::find(view(), text, start, options);
    if (at >= 0) {
        SendScintilla(Sci::SCI_SETSEL, static_cast<unsigned long>(at),
                      static_cast<long>(at + text.size()));
        SendScintilla(Sci::SCI_SCROLLCARET);
    }
    return at;
}

qsizetype DocumentText::SelStart() const
{
    return static_cast<qsizetype>(SendScintilla(Sci::SCI_GETSELECTIONSTART));
}

void DocumentText::setSelStart(qsizetype position)
{
    SendScintilla(Sci::SCI_GOTOPOS, static_cast<unsigned long>(position));
}

qsizetype DocumentText::SelLength() const
{
    return static_cast<qsizetype>(SendScintilla(Sci::SCI_GETSELECTIONEND)) - SelStart();
}

void DocumentText::setSelText(const QByteArray &text)
{
    const qsizetype start = SelStart();
    SendScintilla(Sci::SCI_SETTARGETRANGE, static_cast<unsigned long>(start),
                  static_cast<long>(start + SelLength()));
    // REPLACETARGET takes a length, so NUL bytes survive.
    SendScintilla(Sci::SCI_REPLACETARGET, static_cast<uintptr_t>(text.size()), text.constData());
    SendScintilla(Sci::SCI_GOTOPOS, static_cast<unsigned long>(start + text.size()));
    announceChanges();
}

void DocumentText::setHideSelection(bool hide)
{
    // Scintilla keeps the selection drawn while the control has no focus,
    // which is what a replace question needs; the flag is kept for callers.
    m_hideSelection = hide;
}

void DocumentText::replaceAllBytes(const QByteArray &text, qsizetype selStart, qsizetype selLength)
{
    const auto accessibleChange = DocumentAccessible::contentReplacement(this, text);
    // The per-change notifications would copy the old and the new text once
    // more and count characters from the start; as for a load, nobody needs
    // them here, and Change below is the one notice the document gets.
    const long mask = SendScintilla(Sci::SCI_GETMODEVENTMASK);
    SendScintilla(Sci::SCI_SETMODEVENTMASK, 0UL);
    SendScintilla(Sci::SCI_BEGINUNDOACTION);
    SendScintilla(Sci::SCI_SETTARGETRANGE, 0UL,
                  static_cast<long>(SendScintilla(Sci::SCI_GETLENGTH)));
    SendScintilla(Sci::SCI_REPLACETARGET, static_cast<uintptr_t>(text.size()), text.constData());
    SendScintilla(Sci::SCI_ENDUNDOACTION);
    SendScintilla(Sci::SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask));
    if (accessibleChange)
        QAccessible::updateAccessibility(accessibleChange.get());
    emit Change();
    SendScintilla(Sci::SCI_SETSEL, static_cast<unsigned long>(selStart),
                  static_cast<long>(selStart + selLength));
    SendScintilla(Sci::SCI_SCROLLCARET);
}

void DocumentText::copyPlain()
{
    if (SelLength() == 0)
        return;
    auto *mime = new QMimeData;
    mime->setText(QString::fromLatin1(SelBytes()));
    QApplication::clipboard()->setMimeData(mime);
}

void DocumentText::cutPlain()
{
    if (SelLength() == 0 || isReadOnly())
        return;
    copyPlain();
    setSelText(QByteArray());
}

void DocumentText::pastePlain()
{
    if (isReadOnly())
        return;
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    // The document holds one byte per character; characters beyond Latin-1
    // cannot be stored and become "?".
    setSelText(text.toLatin1());
}
