#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class ChunkedInput;

// Where the first line of `text` ends: at the first of LF CR, LF or CR LF.
// When a LF CR pair and a LF begin at the same place the pair wins; a CR LF
// pair wins over the LF inside it. A CR that is not next to a LF is an
// ordinary character. The decision is taken on `text` alone: a LF at its end
// ends the line on its own, whatever follows it later.
struct LineEnd {
    qsizetype at = -1;    // index of the line end's first character; -1: none in `text`
    qsizetype length = 0; // 1 for a single LF, 2 for a pair
};
LineEnd findLineEnd(QByteArrayView text);

// Takes the lines of a stretch of a file one after the other by the line-end
// rule, reading fixed-size blocks only when the text not yet consumed holds no
// LF. Only that text stays in memory, so a program of any length is read in a
// small, constant amount, as long as its lines are short.
class LineReader
{
public:
    // Reads `length` bytes from the input's present position.
    LineReader(ChunkedInput &input, qint64 length, qsizetype blockSize);

    // A line longer than this, with no end in sight, comes in pieces instead
    // of growing in memory; 0 (the default) keeps every line whole.
    void setMaxPiece(qsizetype bytes) { m_maxPiece = bytes; }

    // The next line without its end, valid until the next call; false when
    // nothing is left or the device failed (see failed()). *complete is false
    // for a piece of a long line: the next call goes on with that line.
    bool ReadNextLine(QByteArrayView *line, bool *complete = nullptr);

    // The text read but not yet consumed, and what is left to read after it:
    // for copying the rest of the stretch unchanged. Valid until the next call.
    QByteArrayView unconsumed() const;
    qint64 leftToRead() const { return m_left; }
    // Bytes consumed so far: the lines returned and their ends.
    qint64 consumed() const { return m_consumed; }
    // Whether the last line returned ended in CR LF, the line end every
    // rewritten line gets.
    bool endedWithCrLf() const { return m_endedWithCrLf; }

    bool failed() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }

private:
    bool appendBlock();

    ChunkedInput &m_input;
    qint64 m_left;
    qsizetype m_blockSize;
    qsizetype m_maxPiece = 0;
    QByteArray m_text;
    qsizetype m_pos = 0;
    qint64 m_consumed = 0;
    bool m_endedWithCrLf = false;
    QString m_error;
};
