/*
 * Traces a sent-byte count to the last document line fully sent, feeding the prepared file to a
 * line counter from where the previous call stopped; a new pass or a smaller count restarts at the
 * text's start.
 */
#include "link/SentLine.h"

#include <QFile>

#include <algorithm>
#include <limits>

SentLine::SentLine(QString preparedPath, const SevenBit::PreparedProgram &prepared,
                   qint64 passChunk)
    : m_path(std::move(preparedPath)), m_prepared(prepared), m_at(prepared.textStart)
{
    if (passChunk > 0) {
        const qint64 size = QFile(m_path).size();
        // Rounds the file up to whole chunks: a 250-byte file with 100-byte chunks counts 300
        // bytes a pass.
        m_passBytes = (size + passChunk - 1) / passChunk * passChunk;
    }
}

qint64 SentLine::lineAfter(qint64 sent)
{
    qint64 pass = 0;
    if (m_passBytes > 0 && sent > 0) {
        // With 300 bytes a pass, sent 300 is still pass 0, while sent 301 is pass 1 with 1 byte.
        pass = (sent - 1) / m_passBytes;
        sent -= pass * m_passBytes;
    }
    const qint64 textEnd = m_prepared.textEnd < 0
                               ? std::numeric_limits<qint64>::max()
                               : std::max(m_prepared.textEnd, m_prepared.textStart);
    // The preparatory lines are not the document's, nor are the finish lines.
    const qint64 upTo = std::clamp(sent, m_prepared.textStart, textEnd);
    // Each pass reads the program from its start again.
    const bool fromTop = pass != m_pass || upTo < m_at;
    const qint64 from = fromTop ? m_prepared.textStart : m_at;
    QFile file(m_path);
    if (upTo > from && !(file.open(QIODevice::ReadOnly) && file.seek(from)))
        return m_last;
    if (fromTop) {
        m_pass = pass;
        m_at = from;
        m_count = SevenBit::LineCount();
    }
    while (m_at < upTo) {
        const QByteArray piece = file.read(std::min<qint64>(upTo - m_at, 1 << 16));
        if (piece.isEmpty())
            break; // the blanks that pad the last chunk
        m_count.feed(piece);
        m_at += piece.size();
    }
    const qint64 ends = m_count.lineEnds();
    // No line end yet gives 0; otherwise the line ends counted are offset from the text's first
    // line.
    m_last = ends == 0 ? 0 : m_prepared.textFirstLine - 1 + ends;
    return m_last;
}
