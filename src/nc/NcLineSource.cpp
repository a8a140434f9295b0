/*
 * Splits a device's bytes into numbered lines while holding only part of the text. next() looks
 * for the first CR or LF in the buffer, and when there is none it calls fill(). fill() drops the
 * consumed front, moves m_bufferAt on to match, and appends up to one piece read from the device.
 * A CR LF whose halves fall in different pieces is closed on the next call through m_pendingCr.
 * seek() empties the buffer so that the next fill() reads from the new offset.
 */
#include "NcLineSource.h"

#include <QIODevice>

#include <cstring>

namespace
{
// Bytes asked of the device per fill(); a line longer than this takes several fills, and the
// buffer grows to hold it whole.
constexpr qsizetype Piece = 256 * 1024;
}

NcLineSource::NcLineSource(QIODevice &device) : m_device(device)
{
    // Offsets are device positions, so they count from where the device stands now, not from 0.
    m_bufferAt = device.pos();
}

bool NcLineSource::fill()
{
    if (m_atEnd)
        return false;
    // Keep the unread tail, then read a piece behind it.
    m_buffer.remove(0, m_pos);
    m_bufferAt += m_pos;
    m_pos = 0;
    const qsizetype had = m_buffer.size();
    m_buffer.resize(had + Piece);
    const qint64 got = m_device.read(m_buffer.data() + had, Piece);
    // On a read error the buffer is cut back to its old size so no unwritten bytes pass as text,
    // and reading stops for good.
    if (got < 0) {
        m_error = m_device.errorString();
        m_buffer.resize(had);
        m_atEnd = true;
        return false;
    }
    m_buffer.resize(had + qsizetype(got));
    if (got == 0)
        m_atEnd = true;
    // A read of 0 bytes marks the end; next() still returns any unread tail as the last line.
    return got > 0;
}

bool NcLineSource::next(QByteArrayView *line)
{
    for (;;) {
        if (m_pendingCr) {
            // A CR LF split over two pieces: the LF belongs to the line before.
            if (m_pos < m_buffer.size()) {
                if (m_buffer[m_pos] == '\n')
                    ++m_pos;
                m_pendingCr = false;
            } else if (!m_atEnd) {
                fill();
                if (!m_error.isEmpty())
                    return false;
                continue;
            } else {
                m_pendingCr = false;
            }
        }
        const char *begin = m_buffer.constData() + m_pos;
        const qsizetype left = m_buffer.size() - m_pos;
        const char *end = nullptr;
        if (left > 0) {
            const auto *lf = static_cast<const char *>(std::memchr(begin, '\n', size_t(left)));
            const qsizetype before = lf ? lf - begin : left;
            // The CR is searched for only before the first LF, so in "a\r\n" the line ends at the
            // CR, and a lone CR also ends a line.
            const auto *cr = static_cast<const char *>(std::memchr(begin, '\r', size_t(before)));
            end = cr ? cr : lf;
        }
        if (!end && !m_atEnd) {
            fill();
            if (!m_error.isEmpty())
                return false;
            continue;
        }
        if (!end && left == 0)
            return false;
        if (!end)
            end = begin + left; // the last line, without a line end
        m_lineOffset = m_bufferAt + m_pos;
        ++m_lineNumber;
        *line = QByteArrayView(begin, end - begin);
        qsizetype consumed = end - begin;
        if (consumed < left) {
            ++consumed;
            if (*end == '\r') {
                // A CR that is the buffer's last byte may have its LF in the next piece;
                // m_pendingCr lets the next call swallow that LF instead of returning an empty
                // line.
                if (consumed < left) {
                    if (end[1] == '\n')
                        ++consumed;
                } else {
                    m_pendingCr = true;
                }
            }
        }
        m_pos += consumed;
        return true;
    }
}

bool NcLineSource::seek(qint64 offset, int lineNumber)
{
    m_buffer.clear();
    m_pos = 0;
    m_pendingCr = false;
    m_atEnd = false;
    if (!m_device.seek(offset)) {
        m_error = m_device.errorString();
        m_atEnd = true;
        return false;
    }
    m_bufferAt = offset;
    // next() counts up before it returns, so the line at `offset` is numbered `lineNumber`.
    m_lineNumber = lineNumber - 1;
    return true;
}
