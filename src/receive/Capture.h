#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// What the control punches out, turned into the text of a document: the
// capture runs from the first "%" to the second, and the control's LF CR
// line ends become CR LF. Plain functions over bytes, fed in the pieces the
// port delivers, so that every chunk boundary can be played in a test.
namespace Capture
{

// A chunk holding a "%" counts one end mark; at the second the chunk is cut
// after its first "%" and CR LF appended: what followed is not part of the
// capture.
void CheckEndMark(QByteArray &chunk, qint16 &endMarkCount);

// Turns the control's line ends into CR LF. An LF ending a chunk is taken
// for the first half of an LF CR pair whose CR comes with the next chunk
// (`splitPair` carries that over); that CR is then dropped. Each LF CR pair
// becomes CR LF, left to right, once.
void ConvertLineEnds(QByteArray &chunk, bool &splitPair);

class Session
{
public:
    // Bytes as they came from the port.
    void feed(QByteArrayView bytes);
    // Takes the next complete chunk: before the opening "%" the single "%"
    // (everything before it is dropped); after it, what has come once it
    // holds a "%" or more than 100 characters, at most 4096 of them. `raw`
    // is the chunk as it
    // came, `text` what goes into the document and the capture file. False
    // while no chunk is complete, and once the capture has ended.
    bool next(QByteArray &raw, QByteArray &text);

    // The upload stops short (a stop, a silent control): what has come
    // since the opening "%" as a last chunk. False when nothing waits.
    bool rest(QByteArray &raw, QByteArray &text);

    qint16 endMarkCount() const { return m_endMarkCount; }
    bool finished() const { return m_endMarkCount >= 2; }

private:
    QByteArray m_waiting;
    qint16 m_endMarkCount = 0;
    bool m_splitPair = false;
};

} // namespace Capture
