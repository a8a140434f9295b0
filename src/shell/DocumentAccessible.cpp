/*
 * Gives accessibility tools such as screen readers a text view of the DocumentText editor, reading
 * every answer straight from Scintilla by byte offset, one byte being one Latin-1 character.
 * install registers a factory so that Qt builds a DocumentAccessible for each DocumentText widget.
 * Word, character and line questions go through pieceAt, and textAtOffset, textBeforeOffset and
 * textAfterOffset step from one piece to the next. Edits from the tool all end in replaceRange.
 * caretMoved, driven by Scintilla's update signal, tells the tool only what changed since the
 * caret and selection it last reported, and contentReplacement builds the event for a whole-text
 * replacement.
 */
#include "shell/DocumentAccessible.h"

#include "search/TextSearch.h"
#include "shell/DocumentText.h"

#include <QAccessible>

namespace
{

using Sci = QsciScintillaBase;

// Answers only when Qt asks under DocumentText's own class name; returning nullptr leaves the
// object to the other installed factories.
QAccessibleInterface *documentFactory(const QString &className, QObject *object)
{
    if (object && object->isWidgetType() &&
        className == QLatin1String(DocumentText::staticMetaObject.className()))
        return new DocumentAccessible(static_cast<DocumentText *>(object));
    return nullptr;
}

// The bytes [start, end) in place; valid until the next edit. Asks Scintilla
// for just this range, so that a question near the caret never moves the
// rest of a large document in memory.
QByteArrayView bytesOf(const DocumentText *text, int start, int end)
{
    if (end <= start)
        return {};
    const auto *data = reinterpret_cast<const char *>(
        text->SendScintilla(Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(start),
                            static_cast<long>(end - start)));
    return QByteArrayView(data, end - start);
}

// Word pieces: a run of word characters, a run of blanks, or any other single
// character (a sign, a line end).
enum class Kind { Word, Blank, Other };

Kind kindOf(char c)
{
    // The cast passes bytes 128 to 255 to isWordChar as themselves rather than as negative values.
    const auto u = static_cast<unsigned char>(c);
    if (TextSearch::isWordChar(u))
        return Kind::Word;
    if (u == ' ' || u == '\t')
        return Kind::Blank;
    return Kind::Other;
}

} // namespace

void DocumentAccessible::install()
{
    // A function-local flag, so only the first call installs the factory, however many documents
    // call install.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Qt asks the factories from the most derived class upwards, so this one
    // answers for DocumentText before QScintilla's answers for its base.
    QAccessible::installFactory(documentFactory);
}

DocumentAccessible::DocumentAccessible(DocumentText *text)
    : QAccessibleWidget(text, QAccessible::EditableText)
{
    // The connection is kept so the destructor can cut it: the lambda captures this, and the
    // interface can be destroyed while the text widget still sends updates.
    m_updates = QObject::connect(text, &QsciScintillaBase::SCN_UPDATEUI, text, [this](int updated) {
        if (updated & QsciScintillaBase::SC_UPDATE_SELECTION)
            caretMoved();
    });
}

DocumentAccessible::~DocumentAccessible()
{
    QObject::disconnect(m_updates);
}

DocumentText *DocumentAccessible::document() const
{
    return static_cast<DocumentText *>(widget());
}

int DocumentAccessible::length() const
{
    return static_cast<int>(document()->SendScintilla(Sci::SCI_GETLENGTH));
}

void DocumentAccessible::caretMoved()
{
    // With no tool listening nothing is computed or remembered.
    if (!QAccessible::isActive())
        return;
    DocumentText *text = document();
    const int caret = static_cast<int>(text->SendScintilla(Sci::SCI_GETCURRENTPOS));
    const int start = static_cast<int>(text->SelStart());
    const int end = start + static_cast<int>(text->SelLength());
    // Example: a selection from 5 to 9 collapses to the caret at 9. start and end are both 9 and
    // the old range 5 to 9 was not empty, so an empty selection event is sent. Moving a bare caret
    // stores the empty range but falls through to the cursor event.
    if (start != m_selStart || end != m_selEnd) {
        // A selection that went away is told as well: the tool stops
        // reading it as selected.
        const bool told = start != end || m_selStart != m_selEnd;
        m_selStart = start;
        m_selEnd = end;
        if (told) {
            m_caret = caret;
            QAccessibleTextSelectionEvent event(text, start, end);
            event.setCursorPosition(caret);
            QAccessible::updateAccessibility(&event);
            // The selection event carries the caret, so no separate cursor event follows.
            return;
        }
    }
    if (caret != m_caret) {
        m_caret = caret;
        QAccessibleTextCursorEvent event(text, caret);
        QAccessible::updateAccessibility(&event);
    }
}

// Builds the event for replacing the whole text by next, reading the current text as the old one,
// so it must be called before the change. It returns null when no tool is active. head counts
// equal leading bytes and tail equal trailing bytes, with tail capped at shorter - head so the two
// never overlap.
std::unique_ptr<QAccessibleTextUpdateEvent>
DocumentAccessible::contentReplacement(DocumentText *text, QByteArrayView next)
{
    if (!QAccessible::isActive())
        return nullptr;
    const QByteArrayView before = text->view();
    const qsizetype shorter = qMin(before.size(), next.size());
    qsizetype head = 0;
    // Example: "G1 X10" becoming "G1 X20" gives head 4 and tail 1, so the event is at offset 4
    // with old "1" and new "2"; "aa" becoming "aaa" gives head 2 and tail 0, an insertion of "a"
    // at 2.
    while (head < shorter && before[head] == next[head])
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head &&
           before[before.size() - 1 - tail] == next[next.size() - 1 - tail])
        ++tail;
    return std::make_unique<QAccessibleTextUpdateEvent>(
        text, static_cast<int>(head),
        QString::fromLatin1(before.sliced(head, before.size() - head - tail)),
        QString::fromLatin1(next.sliced(head, next.size() - head - tail)));
}

QAccessible::State DocumentAccessible::state() const
{
    QAccessible::State st = QAccessibleWidget::state();
    st.selectableText = true;
    st.multiLine = true;
    if (document()->isReadOnly())
        st.readOnly = true;
    else
        st.editable = true;
    return st;
}

void *DocumentAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Each static_cast adjusts this to the base object of the interface that Qt asked for.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

void DocumentAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    const DocumentText *text = document();
    // There is at most one selection; any other index, or an empty selection, reports 0 to 0.
    if (selectionIndex == 0 && text->SelLength() > 0) {
        *startOffset = static_cast<int>(text->SelStart());
        *endOffset = *startOffset + static_cast<int>(text->SelLength());
    }
}

int DocumentAccessible::selectionCount() const
{
    return document()->SelLength() > 0 ? 1 : 0;
}

void DocumentAccessible::addSelection(int startOffset, int endOffset)
{
    // The control has one selection; a new one takes its place.
    setSelection(0, startOffset, endOffset);
}

void DocumentAccessible::removeSelection(int selectionIndex)
{
    // The selection is removed by collapsing it onto the caret, which stays where it was.
    if (selectionIndex == 0)
        document()->SendScintilla(Sci::SCI_SETEMPTYSELECTION,
                                  document()->SendScintilla(Sci::SCI_GETCURRENTPOS));
}

void DocumentAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    // Both offsets are clamped to the text. A start after the end gives a backward selection with
    // the caret at the lower offset.
    const int n = length();
    // The caret goes to the end offset, as when the user selects.
    document()->SendScintilla(Sci::SCI_SETSEL,
                              static_cast<unsigned long>(qBound(0, startOffset, n)),
                              static_cast<long>(qBound(0, endOffset, n)));
}

int DocumentAccessible::cursorPosition() const
{
    return static_cast<int>(document()->SendScintilla(Sci::SCI_GETCURRENTPOS));
}

void DocumentAccessible::setCursorPosition(int position)
{
    document()->SendScintilla(Sci::SCI_GOTOPOS,
                              static_cast<unsigned long>(qBound(0, position, length())));
}

QString DocumentAccessible::text(int startOffset, int endOffset) const
{
    const int n = length();
    // -1 as the end means the end of the text. A start beyond the end gives an empty string,
    // because bytesOf returns nothing.
    if (endOffset == -1)
        endOffset = n;
    const int start = qBound(0, startOffset, n);
    const int end = qBound(0, endOffset, n);
    return QString::fromLatin1(bytesOf(document(), start, end));
}

// Finds the piece of the given kind that holds offset and returns false where there is none: a
// character at or past the end, or a word in an empty document.
bool DocumentAccessible::pieceAt(int offset, QAccessible::TextBoundaryType type, int *start,
                                 int *end) const
{
    const DocumentText *text = document();
    const int n = length();
    switch (type) {
    case QAccessible::NoBoundary:
        *start = 0;
        *end = n;
        return true;
    case QAccessible::CharBoundary:
        if (offset >= n)
            return false;
        *start = offset;
        *end = offset + 1;
        return true;
    case QAccessible::WordBoundary: {
        // At the end, the piece is the one before.
        const int at = offset < n ? offset : offset - 1;
        if (at < 0)
            return false;
        // Words end at a line end, so the search stays on the line.
        const long line =
            text->SendScintilla(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(at));
        const int lineStart = static_cast<int>(
            text->SendScintilla(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line)));
        const long next =
            text->SendScintilla(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line + 1));
        // POSITIONFROMLINE gives -1 past the last line, so the last line runs to the end of the
        // text. The range includes the line end, whose bytes come out as Other pieces of one byte
        // each.
        const int lineEnd = next < 0 ? n : static_cast<int>(next);
        const QByteArrayView bytes = bytesOf(text, lineStart, lineEnd);
        const int i = at - lineStart;
        const Kind kind = kindOf(bytes[i]);
        int s = i, e = i + 1;
        // Example: in "G0  X" offset 3 is a blank; s moves back to 2 and e forward to 4, so the
        // piece is [2, 4).
        if (kind != Kind::Other) {
            while (s > 0 && kindOf(bytes[s - 1]) == kind)
                --s;
            while (e < bytes.size() && kindOf(bytes[e]) == kind)
                ++e;
        }
        *start = lineStart + s;
        *end = lineStart + e;
        return true;
    }
    case QAccessible::SentenceBoundary:
    case QAccessible::ParagraphBoundary:
    // The range includes the line's end bytes; an offset equal to the length falls on the last
    // line.
    case QAccessible::LineBoundary: {
        // An NC block is a line: it is the sentence and the paragraph too.
        const long line =
            text->SendScintilla(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(offset));
        *start = static_cast<int>(
            text->SendScintilla(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line)));
        const long next =
            text->SendScintilla(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line + 1));
        *end = next < 0 ? n : static_cast<int>(next);
        return true;
    }
    }
    return false;
}

QString DocumentAccessible::piece(bool found, int start, int end, int *startOffset,
                                  int *endOffset) const
{
    // Not found is reported as -1 for both offsets with an empty string.
    if (!found) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    *startOffset = start;
    *endOffset = end;
    return QString::fromLatin1(bytesOf(document(), start, end));
}

bool DocumentAccessible::inText(int *offset) const
{
    const int n = length();
    // -1 stands for the end of the text, and the end itself counts as inside.
    if (*offset == -1)
        *offset = n;
    return *offset >= 0 && *offset <= n;
}

QString DocumentAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int *startOffset, int *endOffset) const
{
    int start = 0, end = 0;
    const bool found = inText(&offset) && pieceAt(offset, boundaryType, &start, &end);
    return piece(found, start, end, startOffset, endOffset);
}

// Finds the piece holding the offset, then the piece holding the byte just before its start.
// Example: from inside a word at [3, 7) it returns the piece holding byte 2. For a character at
// the end, where pieceAt fails, start is the offset itself, so the last character is returned.
// NoBoundary is refused, since the whole text has nothing before it.
QString DocumentAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int *startOffset, int *endOffset) const
{
    int start = 0, end = 0;
    bool found = false;
    if (inText(&offset) && boundaryType != QAccessible::NoBoundary) {
        if (!pieceAt(offset, boundaryType, &start, &end))
            start = offset;
        found = start > 0 && pieceAt(start - 1, boundaryType, &start, &end);
    }
    return piece(found, start, end, startOffset, endOffset);
}

// The next piece is the one holding the byte at the found piece's end; a piece ending at the
// length has none after it.
QString DocumentAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int *startOffset, int *endOffset) const
{
    int start = 0, end = 0;
    bool found = false;
    if (inText(&offset) && boundaryType != QAccessible::NoBoundary &&
        pieceAt(offset, boundaryType, &start, &end))
        found = end < length() && pieceAt(end, boundaryType, &start, &end);
    return piece(found, start, end, startOffset, endOffset);
}

int DocumentAccessible::characterCount() const
{
    return length();
}

// The box starts at the character's x and the top of its line and is as tall as the line. Its
// width runs to the next character on the same line; at a line end or the text's end it falls back
// to the width of a space in the default style, and it is never less than 1. It is returned in
// screen coordinates.
QRect DocumentAccessible::characterRect(int offset) const
{
    const DocumentText *text = document();
    const int n = length();
    if (offset < 0 || offset > n)
        return QRect();
    const auto position = static_cast<long>(offset);
    const int x = static_cast<int>(text->SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0UL, position));
    const int y = static_cast<int>(text->SendScintilla(Sci::SCI_POINTYFROMPOSITION, 0UL, position));
    const long line =
        text->SendScintilla(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(offset));
    const int height = static_cast<int>(
        text->SendScintilla(Sci::SCI_TEXTHEIGHT, static_cast<unsigned long>(line)));
    int width = 0;
    if (offset < n && text->SendScintilla(Sci::SCI_LINEFROMPOSITION,
                                          static_cast<unsigned long>(offset + 1)) == line)
        width =
            static_cast<int>(text->SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0UL, position + 1)) -
            x;
    if (width <= 0)
        width = static_cast<int>(text->SendScintilla(
            Sci::SCI_TEXTWIDTH, static_cast<unsigned long>(Sci::STYLE_DEFAULT), " "));
    QRect rect(x, y, qMax(width, 1), height);
    rect.moveTo(text->viewport()->mapToGlobal(rect.topLeft()));
    return rect;
}

// The point is mapped from the screen into the viewport. Scintilla gives -1 when it is not close
// to any character, which is also the answer for none.
int DocumentAccessible::offsetAtPoint(const QPoint &point) const
{
    const DocumentText *text = document();
    const QPoint p = text->viewport()->mapFromGlobal(point);
    return static_cast<int>(text->SendScintilla(Sci::SCI_POSITIONFROMPOINTCLOSE,
                                                static_cast<unsigned long>(p.x()),
                                                static_cast<long>(p.y())));
}

void DocumentAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    const int n = length();
    // The start is the end that must be visible when the range does not fit.
    document()->SendScintilla(Sci::SCI_SCROLLRANGE,
                              static_cast<unsigned long>(qBound(0, endIndex, n)),
                              static_cast<long>(qBound(0, startIndex, n)));
}

QString DocumentAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // The colours mark G-code words for the eye; a listener gets the text
    // alone, as one run without attributes.
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = length();
    return QString();
}

// Every edit from the tool ends here; a read-only document silently ignores it. Both ends are
// clamped, and end is raised to at least start, so a reversed range such as 8 to 3 becomes an
// insertion at 8.
void DocumentAccessible::replaceRange(int start, int end, const QString &text)
{
    DocumentText *doc = document();
    if (doc->isReadOnly())
        return;
    const int n = length();
    start = qBound(0, start, n);
    end = qBound(start, end, n);
    // As with pasting: a character the document cannot hold becomes '?'.
    const QByteArray bytes = text.toLatin1();
    doc->SendScintilla(Sci::SCI_SETTARGETRANGE, static_cast<unsigned long>(start),
                       static_cast<long>(end));
    // REPLACETARGET takes a length, so NUL bytes survive.
    doc->SendScintilla(Sci::SCI_REPLACETARGET, static_cast<uintptr_t>(bytes.size()),
                       bytes.constData());
}

void DocumentAccessible::deleteText(int startOffset, int endOffset)
{
    // An empty text deletes the range.
    replaceRange(startOffset, endOffset, QString());
}

void DocumentAccessible::insertText(int offset, const QString &text)
{
    replaceRange(offset, offset, text);
}

void DocumentAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    replaceRange(startOffset, endOffset, text);
}
