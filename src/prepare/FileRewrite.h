#pragma once

#include "prepare/BlockWriter.h"

#include <QFile>
#include <QString>

#include <functional>

// The frame of a rewriting step: the program file open for reading, the
// rewrite file open and empty for writing, and at the end the rewrite file
// put in the program file's place. Unless that swap happened, the rewrite
// file goes with this object and the program file stays as it was. A failure
// is handed to `failed` with the file it concerns and the reason, and the
// call returns false.
class FileRewrite
{
public:
    using Failed = std::function<void(const QString &path, const QString &reason)>;

    FileRewrite(const QString &program, const QString &rewrite, Failed failed);
    ~FileRewrite();
    FileRewrite(const FileRewrite &) = delete;
    FileRewrite &operator=(const FileRewrite &) = delete;

    bool open();
    QFile &program() { return m_in; }
    const QFile &program() const { return m_in; }
    BlockWriter &out() { return m_writer; }
    // Writes out what is left and swaps the files.
    bool finish();

private:
    bool fail(const QString &path, const QString &reason);

    QString m_program;
    QString m_rewrite;
    Failed m_failed;
    QFile m_in;
    QFile m_out;
    BlockWriter m_writer;
    bool m_done = false;
};
