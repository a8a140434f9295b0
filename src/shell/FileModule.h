#pragma once

#include <QString>

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>

namespace FileModule {

// A regular file's bytes, read without a copy where the system allows (a
// mapping), else read whole. Valid while the object lives.
class FileBytes
{
public:
    // False with `error` set when the file cannot be read. Only a regular
    // file is read (the reason "not a regular file" otherwise), and only up
    // to the size it had when it was opened.
    bool open(const QString &path, QString *error);
    QByteArrayView bytes() const { return m_view; }

private:
    QFile m_file;
    QByteArray m_data;
    QByteArrayView m_view;
};

// True when a directory entry matches the path: a file or a folder; "*" and
// "?" in the last part of the path match as wildcards.
bool FileExists(const QString &path);

} // namespace FileModule
