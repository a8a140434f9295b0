#include "prepare/BlockWriter.h"

#include <QIODevice>

BlockWriter::BlockWriter(QIODevice &device, qsizetype blockSize)
    : m_device(device), m_blockSize(blockSize)
{
    m_block.reserve(blockSize);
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
        const qsizetype room = m_blockSize - m_block.size();
        if (m_block.isEmpty() && bytes.size() >= m_blockSize) {
            writeBlock(bytes.data(), m_blockSize);
            bytes = bytes.sliced(m_blockSize);
            continue;
        }
        const qsizetype n = qMin(room, bytes.size());
        m_block.append(bytes.first(n));
        bytes = bytes.sliced(n);
        if (m_block.size() == m_blockSize) {
            writeBlock(m_block.constData(), m_block.size());
            m_block.resize(0);
        }
    }
}

bool BlockWriter::flush()
{
    if (!m_block.isEmpty()) {
        writeBlock(m_block.constData(), m_block.size());
        m_block.resize(0);
    }
    return !failed();
}
