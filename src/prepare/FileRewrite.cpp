/*
 * Only names the files at construction; open() opens the program for reading and the rewrite file
 * empty for writing, callers write through out(), and finish() flushes, closes both files, deletes
 * the program file and renames the rewrite file to its name. The destructor closes both and
 * deletes the rewrite file unless finish() got to its end.
 */
#include "prepare/FileRewrite.h"

#include "prepare/ChunkedInput.h"

FileRewrite::FileRewrite(const QString &program, const QString &rewrite, Failed failed)
    : m_program(program), m_rewrite(rewrite), m_failed(std::move(failed)), m_in(program),
      m_out(rewrite), m_writer(m_out, ChunkedInput::DefaultChunk)
{
}

FileRewrite::~FileRewrite()
{
    m_in.close();
    m_out.close();
    if (!m_done)
        QFile::remove(m_rewrite);
}

bool FileRewrite::open()
{
    if (!m_in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fail(m_program, m_in.errorString());
    if (!m_out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return fail(m_rewrite, m_out.errorString());
    return true;
}

bool FileRewrite::finish()
{
    // The writer's held bytes have to reach m_out before m_out is flushed and closed, or the end
    // of the text would be lost.
    if (!m_writer.flush())
        return fail(m_rewrite, m_writer.errorString());
    if (!m_out.flush())
        return fail(m_rewrite, m_out.errorString());
    m_in.close();
    m_out.close();
    // The program file has to go first: a rename does not replace a file.
    if (!m_in.remove())
        return fail(m_program, m_in.errorString());
    if (!m_out.rename(m_program))
        return fail(m_rewrite, m_out.errorString());
    m_done = true;
    return true;
}

bool FileRewrite::fail(const QString &path, const QString &reason)
{
    // Every failure passes through the callback once, so the caller reports it, and the call then
    // returns false.
    m_failed(path, reason);
    return false;
}
