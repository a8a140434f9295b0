#include "receive/Capture.h"

namespace
{

// A chunk ends once it holds more than this many characters.
const int ChunkLimit = 100;
const int LargestChunk = 4096;

} // namespace

namespace Capture
{

void CheckEndMark(QByteArray &chunk, qint16 &endMarkCount)
{
    const qsizetype mark = chunk.indexOf('%');
    if (mark < 0)
        return;
    ++endMarkCount;
    if (endMarkCount == 2) {
        chunk.truncate(mark + 1);
        chunk += "\r\n";
    }
}

void ConvertLineEnds(QByteArray &chunk, bool &splitPair)
{
    // Only a CR that completes a pair split between chunks goes; a CR that
    // merely starts a chunk is data.
    if (splitPair && chunk.startsWith('\r'))
        chunk.remove(0, 1);
    splitPair = chunk.endsWith('\n');
    if (splitPair)
        chunk.chop(1);
    // One pass, left to right: replacing the first pair again and again
    // would also swap the LF of one line end with the CR of the next, and
    // turn an empty line into CR CR LF LF.
    chunk.replace("\n\r", "\r\n");
    if (splitPair)
        chunk += "\r\n";
}

bool Session::rest(QByteArray &raw, QByteArray &text)
{
    if (m_endMarkCount != 1 || m_waiting.isEmpty())
        return false;
    raw = m_waiting;
    m_waiting.clear();
    text = raw;
    ConvertLineEnds(text, m_splitPair);
    return true;
}

void Session::feed(QByteArrayView bytes)
{
    m_waiting.append(bytes);
}

bool Session::next(QByteArray &raw, QByteArray &text)
{
    if (finished())
        return false;
    if (m_endMarkCount == 0) {
        const qsizetype mark = m_waiting.indexOf('%');
        if (mark < 0) {
            m_waiting.clear();
            return false;
        }
        m_waiting.remove(0, mark + 1);
        raw = QByteArrayLiteral("%");
    } else {
        if (!m_waiting.contains('%') && m_waiting.size() <= ChunkLimit)
            return false;
        // A fast line delivers far more than a chunk at once; taken whole it
        // would carry the display far past its limit before the cut.
        if (m_waiting.size() > LargestChunk) {
            raw = m_waiting.left(LargestChunk);
            m_waiting.remove(0, LargestChunk);
        } else {
            raw = m_waiting;
            m_waiting.clear();
        }
    }
    text = raw;
    CheckEndMark(text, m_endMarkCount);
    ConvertLineEnds(text, m_splitPair);
    return true;
}

} // namespace Capture
