#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

struct CncLink;

// The RS-232 text transfers run at 7 data bits with even parity: a byte
// above 127 reaches the control without its top bit, and XON, XOFF and CAN
// in the program text are taken as flow control or as an abort. Such a
// program is sent only once the operator has agreed.
namespace SevenBit
{

bool isUnsafe(uchar byte);

// The first unsafe byte of a stream that is fed in pieces. Once one is
// found the rest passes without a look, so a scan costs next to nothing
// beside a step that moves the bytes anyway.
class Scan
{
public:
    void feed(QByteArrayView bytes);
    bool found() const { return m_at >= 0; }
    qint64 at() const { return m_at; } // offset in the stream, -1 while none
    uchar byte() const { return m_byte; }

private:
    qint64 m_fed = 0;
    qint64 m_at = -1;
    uchar m_byte = 0;
};

// Counts line ends as the editor does: CR LF, a lone CR and a lone LF each
// end one line, also when a CR LF is split between two pieces.
class LineCount
{
public:
    void feed(QByteArrayView bytes);
    qint64 lineEnds() const { return m_ends; }

private:
    qint64 m_ends = 0;
    bool m_afterCr = false;
};

// What the preparation for DNC found while it wrote the temporary program
// file, so that the file need not be read again before it is sent.
struct PreparedProgram {
    bool scanned = false; // false: nothing is known, the file is read
    qint64 unsafeAt = -1; // offset in the prepared file, -1 when clean
    uchar unsafeByte = 0;
    // The document's text in the prepared file, between the preparatory and
    // the finish lines, and the document's line that it starts on.
    qint64 textStart = 0;
    qint64 textEnd = -1;
    qint64 textFirstLine = 1;
};

// The question for the first unsafe byte. `line` is the line as the
// operator finds it in the editor, 0 when unknown; `sentLine` the line in
// the program as sent; `where` names the text the byte came from when that
// is not the document ("the preparatory lines"), empty otherwise.
QString question(uchar byte, qint64 line, qint64 sentLine, const QString &where = QString());
// True for a text that question() made.
bool isQuestion(const QString &text);

// Before a transfer at 7 data bits: looks for an unsafe byte in the
// temporary program file (or takes what link.prepared says of it) and, when
// there is one, asks the operator. True: send. False: the operator
// cancelled; nothing may be sent and nothing more is said. When embedded
// files were expanded the document's lines are not those of the file, and
// the line is named as sent.
bool ConfirmProgram(CncLink &link, bool embeddedExpanded);

} // namespace SevenBit
