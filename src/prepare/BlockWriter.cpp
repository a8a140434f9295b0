/*
 * Collects bytes into one block of m_blockSize and writes it to the device each time it fills,
 * while flush writes the partial block left at the end. Input that starts with the block empty and
 * is at least a block long goes to the device straight from the caller's buffer, without a copy.
 */
#include "prepare/BlockWriter.h"

#include <QIODevice>

#include <cstring>

BlockWriter::BlockWriter(QIODevice &device, qsizetype blockSize)
    : m_device(device), m_blockSize(blockSize)
{
    m_block.resize(blockSize);
}

bool writeFully(QIODevice &device, QByteArrayView data)
{
    const char *p = data.data();
    qint64 left = data.size();
    qint64 n = 0;
    // The loop stops when a write takes nothing (0) or fails (-1), leaving bytes over and so
    // returning false; empty data returns true without a call.
    while (left > 0 && (n = device.write(p, left)) > 0) {
        p += n;
        left -= n;
    }
    return left == 0;
}

void BlockWriter::writeBlock(const char *data, qsizetype size)
{
    // Once a write has failed, every later block is dropped, so m_error keeps the first cause.
    if (!failed() && !writeFully(m_device, QByteArrayView(data, size)))
        m_error = m_device.errorString();
}

void BlockWriter::write(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        // For example, with a block size of 4, nothing collected and 10 bytes given, two blocks of
        // 4 are written directly and the last 2 are copied into m_block.
        if (m_used == 0 && bytes.size() >= m_blockSize) {
            writeBlock(bytes.data(), m_blockSize);
            bytes = bytes.sliced(m_blockSize);
            continue;
        }
        const qsizetype n = qMin(m_blockSize - m_used, bytes.size());
        std::memcpy(m_block.data() + m_used, bytes.data(), size_t(n));
        m_used += n;
        bytes = bytes.sliced(n);
        if (m_used == m_blockSize) {
            writeBlock(m_block.constData(), m_used);
            m_used = 0;
        }
    }
}

bool BlockWriter::flush()
{
    if (m_used > 0) {
        writeBlock(m_block.constData(), m_used);
        m_used = 0;
    }
    return !failed();
}
