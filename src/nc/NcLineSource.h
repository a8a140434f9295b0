#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QIODevice;

// The lines of a program read from a device in pieces, numbered as the
// editor numbers them (LF, CR LF and a lone CR each end a line), with the
// offset each begins at so that the interpreter can come back to it (a
// subprogram call, a turning cycle's contour). Only one piece of the text is
// held at a time, whatever the program's length.
class NcLineSource
{
public:
    explicit NcLineSource(QIODevice &device);

    // The next line without its end, valid until the next call; false at the
    // end of the text or when the device failed (errorString()).
    bool next(QByteArrayView *line);
    // Of the line last returned: its number (1-based) and its first byte's offset.
    int lineNumber() const { return m_lineNumber; }
    qint64 lineOffset() const { return m_lineOffset; }
    // Goes back (or forward) to a line seen before: the next call returns it.
    bool seek(qint64 offset, int lineNumber);

    QString errorString() const { return m_error; }

private:
    bool fill();

    QIODevice &m_device;
    QByteArray m_buffer;
    qsizetype m_pos = 0;   // next unread byte in m_buffer
    qint64 m_bufferAt = 0; // offset of m_buffer[0] in the device
    bool m_atEnd = false;
    bool m_pendingCr = false; // the last line ended in CR at the buffer's end
    int m_lineNumber = 0;
    qint64 m_lineOffset = 0;
    QString m_error;
};
