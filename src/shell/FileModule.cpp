#include "shell/FileModule.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace FileModule {

namespace {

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

bool FileBytes::open(const QString &path, QString *error)
{
    // Opening a named pipe waits for a writer, and a device has no end (or
    // does something when opened, as a serial port raises its lines): the
    // type is known before anything is opened.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        *error = notRegular();
        return false;
    }
    qint64 size = 0;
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
    if (!m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *error = m_file.errorString();
        ::close(fd);
        return false;
    }
    size = st.st_size;
#else
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        *error = m_file.errorString();
        return false;
    }
    size = m_file.size();
#endif
    if (size <= 0)
        return true;
    // A file that grows while it is read (a log still being written) is
    // taken as it was when opened.
    if (uchar *p = m_file.map(0, size)) {
        m_view = QByteArrayView(reinterpret_cast<const char *>(p), size);
        return true;
    }
    m_data.resize(size);
    qint64 got = 0;
    while (got < size) {
        const qint64 n = m_file.read(m_data.data() + got, size - got);
        if (n < 0) {
            *error = m_file.errorString();
            return false;
        }
        if (n == 0)
            break; // shrank meanwhile
        got += n;
    }
    m_data.truncate(got);
    m_view = m_data;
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
        return !dir.entryList({name}, QDir::AllEntries | QDir::Hidden | QDir::System |
                                          QDir::NoDotAndDotDot)
                    .isEmpty();
    }
    return info.exists();
}

} // namespace FileModule
