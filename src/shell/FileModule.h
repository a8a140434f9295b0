#pragma once

#include <QString>

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>

#include <functional>

namespace FileModule
{

// A regular file read in parts, up to the size it had when it was opened:
// a program that another program is still writing is taken as it was. It is
// read rather than mapped, because a mapped file that another program
// shortens brings the whole process down (SIGBUS) with every other
// document's unsaved edits; a read just comes back short.
class FileReader
{
public:
    using Part = std::function<void(QByteArrayView)>;

    virtual ~FileReader();
    // False with `error` set when the file cannot be read. Only a regular
    // file is read (the reason "not a regular file" otherwise).
    bool open(const QString &path, QString *error);
    qint64 size() const { return m_size; }
    // Hands the file's bytes to `part` in order, each piece valid during the
    // call. False with `error` set when a read fails or the file ends short
    // of its size at opening: the pieces given are then not the whole file.
    // Virtual so that a test can change the file between two pieces.
    virtual bool read(const Part &part, QString *error);
    // With a limit, read() also fails on the first line longer than it
    // (reason "line N is longer than ..."), before that line is handed on.
    void setLineLimit(qint64 bytes) { m_lineLimit = bytes; }
    // The most read() hands on at once. The default is large enough that a
    // call costs nothing beside the copy and small enough to stay in the
    // cache until the receiver has taken it.
    void setPartSize(qint64 bytes) { m_partSize = qMax<qint64>(bytes, 1); }

    // Far beyond any block a control takes, and far below a length the
    // editor cannot lay out without freezing for minutes (a 300 MB program
    // on one line took 244 s).
    static constexpr qint64 LongestLine = 1 << 20;

private:
    QFile m_file;
    qint64 m_size = 0;
    qint64 m_lineLimit = 0;
    qint64 m_partSize = 1 << 20;
};

// Follows the length of the current line through pieces of a text; a line
// ends at LF, at CR LF or at a lone CR, as in the editor.
class LineLength
{
public:
    explicit LineLength(qint64 limit) : m_limit(limit) {}
    // False once the current line is longer than the limit.
    bool feed(QByteArrayView piece);
    // The 1-based number of the current line.
    qint64 line() const { return m_line; }

private:
    qint64 m_limit;
    qint64 m_run = 0;
    qint64 m_line = 1;
    bool m_afterCr = false;
};

// True when a directory entry matches the path: a file or a folder; "*" and
// "?" in the last part of the path match as wildcards.
bool FileExists(const QString &path);

} // namespace FileModule
