#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

// Reads a device through a buffer of a fixed size, so that the small blocks
// the rewriting steps work in (100 or 10000 characters, whose boundaries
// decide where some lines end) do not each cost a call into the system.
class ChunkedInput
{
public:
    // A fuzzing build sets a small chunk (NCORVEX_IO_CHUNK), so that buffer
    // boundaries fall inside its short inputs and no input pays for a large
    // allocation under the address sanitizer.
#ifdef NCORVEX_IO_CHUNK
    static constexpr qsizetype DefaultChunk = NCORVEX_IO_CHUNK;
#else
    static constexpr qsizetype DefaultChunk = 256 * 1024;
#endif

    explicit ChunkedInput(QIODevice &device, qsizetype chunk = DefaultChunk);

    // The offset of the next byte read.
    qint64 pos() const { return m_pos; }
    bool seek(qint64 offset);
    // Reads exactly `length` bytes; false, with the reason, when the device
    // fails or ends early.
    bool readFully(char *into, qint64 length, QString *error);
    QString errorString() const;

private:
    QIODevice &m_device;
    QByteArray m_buffer;
    qsizetype m_begin = 0; // next unread byte in m_buffer
    qsizetype m_end = 0;   // end of the valid bytes in m_buffer
    qint64 m_pos = 0;
};
