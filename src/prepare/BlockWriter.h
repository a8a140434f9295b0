#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QIODevice;

// Writes all of `data`. A short write is retried, so that the one after it
// reports the cause; false once a write takes nothing (the device's
// errorString() says why).
bool writeFully(QIODevice &device, QByteArrayView data);

// Collects small writes and hands them to the device in blocks of a fixed
// size, so that a rewrite moves the text block by block whatever its lines.
class BlockWriter
{
public:
    BlockWriter(QIODevice &device, qsizetype blockSize);

    void write(QByteArrayView bytes);
    // Writes what is still collected; false when any write failed.
    bool flush();

    bool failed() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }

private:
    void writeBlock(const char *data, qsizetype size);

    QIODevice &m_device;
    qsizetype m_blockSize;
    QByteArray m_block;
    qsizetype m_used = 0;
    QString m_error;
};
