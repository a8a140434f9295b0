#pragma once

#include "search/SearchTarget.h"

#include <Qsci/qsciscintilla.h>

#include <QByteArray>
#include <QByteArrayView>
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

signals:
    // Every change of the content, also after LoadFile.
    void Change();

private:
    void updateMarginWidth();
    // A bulk replacement of the content: begin, the pieces, end.
    long beginContent(qsizetype size);
    void appendContent(QByteArrayView part);
    void endContent(long mask);

    GcodeLexer *m_lexer = nullptr;
    bool m_hideSelection = true;
    int m_marginDigits = 0;
};
