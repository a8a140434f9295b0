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

private:
    QFile m_file;
    qint64 m_size = 0;
};

// True when a directory entry matches the path: a file or a folder; "*" and
// "?" in the last part of the path match as wildcards.
bool FileExists(const QString &path);

} // namespace FileModule
