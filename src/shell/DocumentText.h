#pragma once

#include "search/SearchTarget.h"

#include <Qsci/qsciscintilla.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QFont>
#include <QList>
#include <QString>

class GcodeLexer;
class QsciPrinter;
namespace FileModule
{
class FileReader;
}

// The document text control (rtfText). Built on Scintilla in 8-bit mode so
// that a file's bytes survive an open and save unchanged: any line ends,
// NUL and 128-255 included. Positions are byte indices.
class DocumentText : public QsciScintilla, public SearchTarget
{
    Q_OBJECT
public:
    explicit DocumentText(QWidget *parent = nullptr);
    ~DocumentText() override;

    // Programs larger than this open as large programs: without a style
    // byte beside every character and without the G-code colouring, which
    // would cost another byte of memory for every byte of program and the
    // colouring's time on every screenful.
    static constexpr qint64 LargeProgramBytes = 64LL * 1024 * 1024;
    // The content was opened as a large program.
    bool isLargeProgram() const { return m_large; }

    // Replaces the whole content with the file's bytes. On failure the
    // content is unchanged and `error` says why.
    bool LoadFile(const QString &path, QString *error = nullptr);
    bool LoadFile(FileModule::FileReader &file, QString *error = nullptr);
    // Writes the content beside the target and renames it over, so that a
    // failed save leaves the old file whole.
    bool SaveFile(const QString &path, QString *error = nullptr) const;

    QByteArray Text() const { return bytes(); }
    void setContent(QByteArrayView bytes);
    // The content without a copy; valid until the next edit.
    QByteArrayView view() const;

    // Plain-text selection, one byte per character.
    QByteArray SelBytes() const;
    bool SelPrint(QsciPrinter *printer);

    // SearchTarget
    qsizetype Find(const QByteArray &text, qsizetype start, int options) override;
    qsizetype SelStart() const override;
    void setSelStart(qsizetype position) override;
    qsizetype SelLength() const override;
    void setSelText(const QByteArray &text) override;
    void setHideSelection(bool hide) override;
    bool hideSelection() const { return m_hideSelection; }
    QByteArray bytes() const override;
    void replaceAllBytes(const QByteArray &text, qsizetype selStart, qsizetype selLength) override;

    // Plain-text clipboard: another program gets the program text, never markup.
    void copyPlain();
    void cutPlain();
    void pastePlain();

    // Announces the edits made since the last call (textChanged, Change,
    // linesChanged and the accessibility events). Every edit the operator
    // makes is announced at the end of the key, mouse or menu command that
    // made it; one made by a direct Scintilla call is announced on the next
    // pass of the event loop, or when the caller calls this.
    void announceChanges();

signals:
    // Every change of the content, also after LoadFile.
    void Change();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

public slots:
    void undo() override;
    void redo() override;
    void cut() override;
    void paste() override;
    void clear() override;
    void setText(const QString &text) override;
    void append(const QString &text) override;
    void insert(const QString &text) override;
    void insertAt(const QString &text, int line, int index) override;
    void removeSelectedText() override;
    void replaceSelectedText(const QString &text) override;
    void replace(const QString &replaceStr) override;

private:
    // An insert or delete as Scintilla announced it before making it.
    struct Edit {
        bool insert;
        qsizetype position;
        qsizetype length;
        QByteArray text; // only while an accessibility client listens
    };
    void beforeEdit(int position, int type, const char *text, int length);
    // An insert's text, once it is in the document.
    void takeInsertedText();
    QByteArray range(qsizetype position, qsizetype length) const;
    void updateMarginWidth();
    // A bulk replacement of the content: begin, the pieces, end.
    long beginContent(qsizetype size);
    void appendContent(QByteArrayView part);
    void endContent(long mask);
    // Reads the file into a new document, without a style byte per character
    // when `large`, and shows it in place of the current one, which stays
    // as it was when the read fails.
    bool loadDocument(FileModule::FileReader &file, bool large, QString *error);
    // What a document of its own holds (line ends, code page, tabs), set
    // again on a new one.
    void setDocumentProperties();

    QList<Edit> m_edits;
    bool m_announceQueued = false;
    long m_linesBeforeEdits = 0;
    GcodeLexer *m_lexer = nullptr;
    QFont m_font;
    bool m_large = false;
    bool m_hideSelection = true;
    int m_marginDigits = 0;
};
