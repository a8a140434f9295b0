#include "shell/FileModule.h"

#include <cstring>

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace FileModule
{

namespace
{

QString notRegular()
{
    return QStringLiteral("not a regular file");
}

#ifdef Q_OS_UNIX
QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}
#endif

} // namespace

FileReader::~FileReader() = default;

bool FileReader::open(const QString &path, QString *error)
{
    // Opening a named pipe waits for a writer, and a device has no end (or
    // does something when opened, as a serial port raises its lines): the
    // type is known before anything is opened.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        *error = notRegular();
        return false;
    }
#ifdef Q_OS_UNIX
    // The path may have been replaced since it was looked at: a pipe opened
    // without blocking is caught by the second look at what was opened.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = systemError(errno);
        return false;
    }
    struct stat st = {};
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        *error = known ? notRegular() : systemError(errno);
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!m_file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
        *error = m_file.errorString();
        ::close(fd);
        return false;
    }
    m_size = st.st_size;
#else
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        *error = m_file.errorString();
        return false;
    }
    m_size = m_file.size();
#endif
    return true;
}

bool FileReader::read(const Part &part, QString *error)
{
    QByteArray buffer(qMin(m_size, m_partSize), Qt::Uninitialized);
    LineLength lines(m_lineLimit > 0 ? m_lineLimit : m_size + 1);
    qint64 got = 0;
    while (got < m_size) {
        const qint64 n = m_file.read(buffer.data(), qMin<qint64>(buffer.size(), m_size - got));
        if (n < 0) {
            *error = m_file.errorString();
            return false;
        }
        if (n == 0) {
            // Most often another program saving over the file, which empties
            // it first: what was read is neither the old program nor the new.
            *error = QStringLiteral("the file was shortened while it was read (%L1 of %L2 bytes); "
                                    "open it again when the program writing it has finished")
                         .arg(got)
                         .arg(m_size);
            return false;
        }
        const QByteArrayView piece(buffer.constData(), n);
        if (!lines.feed(piece)) {
            *error = QStringLiteral("line %L1 is longer than %L2 bytes, far beyond any block a "
                                    "control takes; the editor would freeze on it")
                         .arg(lines.line())
                         .arg(m_lineLimit);
            return false;
        }
        part(piece);
        got += n;
    }
    return true;
}

bool LineLength::feed(QByteArrayView piece)
{
    // memchr finds the line ends: a program of hundreds of megabytes is
    // looked through at the speed of the read itself.
    const char *p = piece.data();
    const char *const end = p + piece.size();
    while (p < end) {
        const auto *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *const stop = lf ? lf : end;
        while (p < stop) {
            const auto *cr = static_cast<const char *>(std::memchr(p, '\r', size_t(stop - p)));
            const char *const text = cr ? cr : stop;
            if (text > p) {
                m_run += text - p;
                m_afterCr = false;
                if (m_run > m_limit)
                    return false;
            }
            if (!cr)
                break;
            ++m_line;
            m_run = 0;
            m_afterCr = true;
            p = cr + 1;
        }
        p = stop;
        if (lf) {
            if (!m_afterCr)
                ++m_line;
            m_run = 0;
            m_afterCr = false;
            p = lf + 1;
        }
    }
    return true;
}

bool FileExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'))) {
        const QDir dir = info.dir();
        return !dir.entryList({name},
                              QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                    .isEmpty();
    }
    return info.exists();
}

} // namespace FileModule
