#include "prepare/BlockWriter.h"

#include <QIODevice>

#include <cstring>

BlockWriter::BlockWriter(QIODevice &device, qsizetype blockSize)
    : m_device(device), m_blockSize(blockSize)
{
    m_block.resize(blockSize);
}

void BlockWriter::writeBlock(const char *data, qsizetype size)
{
    if (failed())
        return;
    while (size > 0) {
        const qint64 n = m_device.write(data, size);
        if (n <= 0) {
            m_error = m_device.errorString();
            return;
        }
        data += n;
        size -= n;
    }
}

void BlockWriter::write(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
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
