#pragma once

#include <QAccessibleWidget>
#include <QByteArrayView>
#include <QMetaObject>

#include <memory>

class DocumentText;

// What assistive tools (screen readers) see of the document text control:
// its text, caret and selection. The document holds one byte per character,
// so a character offset is a byte position and every answer comes at once.
// QScintilla's own interface counts the characters from the start of the
// document on every caret move and every question, which takes a tenth of a
// second at the end of a 50 MB program.
class DocumentAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface
{
public:
    // Makes every DocumentText answer through this interface; once is enough,
    // further calls do nothing.
    static void install();

    explicit DocumentAccessible(DocumentText *text);
    ~DocumentAccessible() override;

    // For a change of the whole content made with Scintilla's change
    // notifications off: the event that tells assistive tools what changed,
    // built from the content before the change (send it after the change).
    // Null while no assistive tool listens.
    static std::unique_ptr<QAccessibleTextUpdateEvent> contentReplacement(DocumentText *text,
                                                                          QByteArrayView next);

    // QAccessibleInterface
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int *startOffset, int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int *startOffset, int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

private:
    DocumentText *document() const;
    int length() const;
    // The offset a question names, -1 standing for the end of the text;
    // false when it lies outside the text.
    bool inText(int *offset) const;
    // [start, end) of the piece of text of `type` that holds `offset`
    // (0 <= offset <= length); false when there is none.
    bool pieceAt(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const;
    QString piece(bool found, int start, int end, int *startOffset, int *endOffset) const;
    void replaceRange(int start, int end, const QString &text);
    // Tells listening tools where the caret and the selection went.
    void caretMoved();

    QMetaObject::Connection m_updates;
    int m_caret = -1;
    int m_selStart = -1;
    int m_selEnd = -1;
};
