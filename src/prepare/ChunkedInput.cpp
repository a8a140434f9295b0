/*
 * Serves exact-length reads from a buffer refilled one chunk at a time. m_pos is the logical
 * offset of the next byte handed out; the device itself is ahead of it by the bytes still unread
 * in the buffer.
 */
#include "prepare/ChunkedInput.h"

#include <QIODevice>

#include <cstring>

ChunkedInput::ChunkedInput(QIODevice &device, qsizetype chunk)
    : m_device(device), m_buffer(chunk, Qt::Uninitialized), m_pos(device.pos())
{
}

bool ChunkedInput::seek(qint64 offset)
{
    // Within what is buffered already, no call is needed.
    const qint64 bufferStart = m_pos - m_begin;
    // An offset equal to the buffer's end is accepted: the buffer reads as empty and the next
    // refill reads from where the device already stands.
    if (offset >= bufferStart && offset <= bufferStart + m_end) {
        m_begin = qsizetype(offset - bufferStart);
        m_pos = offset;
        return true;
    }
    // m_pos takes the new offset even when the device's seek fails.
    m_begin = m_end = 0;
    m_pos = offset;
    return m_device.seek(offset);
}

bool ChunkedInput::readFully(char *into, qint64 length, QString *error)
{
    while (length > 0) {
        if (m_begin == m_end) {
            const qint64 n = m_device.read(m_buffer.data(), m_buffer.size());
            // Bytes copied before the device ran out stay in `into`, and m_pos has already moved
            // past them.
            if (n <= 0) {
                *error = n < 0 ? m_device.errorString()
                               : QStringLiteral("the file ended before its expected length");
                return false;
            }
            m_begin = 0;
            m_end = qsizetype(n);
        }
        const qsizetype n = qsizetype(qMin<qint64>(length, m_end - m_begin));
        std::memcpy(into, m_buffer.constData() + m_begin, size_t(n));
        m_begin += n;
        m_pos += n;
        into += n;
        length -= n;
    }
    return true;
}

QString ChunkedInput::errorString() const
{
    return m_device.errorString();
}
