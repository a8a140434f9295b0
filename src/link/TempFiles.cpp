#include "link/TempFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
// The folder names the process that made it, so that one left behind by a
// program that was killed can be told from one still in use.
const QString FolderPrefix = QStringLiteral("ncorvex-");

QString folderTemplate()
{
    return QDir::tempPath() + QLatin1Char('/') + FolderPrefix +
           QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-XXXXXX");
}

#ifdef Q_OS_UNIX
// False only when no process has the number any more; a process of another
// user answers EPERM and counts as running.
bool running(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH);
}
#endif
} // namespace

int TempFiles::removeAbandoned()
{
    int removed = 0;
#ifdef Q_OS_UNIX
    static const QRegularExpression name(QStringLiteral("^ncorvex-([0-9]+)-[A-Za-z0-9]{6}$"));
    const QDir temp(QDir::tempPath());
    const QStringList folders = temp.entryList({FolderPrefix + QStringLiteral("*")},
                                               QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &folder : folders) {
        const QRegularExpressionMatch m = name.match(folder);
        if (!m.hasMatch())
            continue;
        // Only a real folder of this user's own: never one behind a link,
        // never another user's.
        const QByteArray path = QFile::encodeName(temp.filePath(folder));
        struct stat st = {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        if (running(m.captured(1).toLongLong()))
            continue;
        if (QDir(temp.filePath(folder)).removeRecursively())
            ++removed;
    }
#endif
    return removed;
}

TempFiles::TempFiles(const QString &baseName) : m_dir(folderTemplate()), m_base(baseName)
{
    if (m_base.isEmpty())
        m_base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (m_base.isEmpty())
        m_base = QStringLiteral("NCOrvex");
}

bool TempFiles::isValid() const
{
    return m_dir.isValid();
}

QString TempFiles::folder() const
{
    return m_dir.isValid() ? m_dir.path() : QString();
}

QString TempFiles::path(const char *extension) const
{
    if (!m_dir.isValid())
        return QString();
    return m_dir.filePath(m_base + QLatin1String(extension));
}

QString TempFiles::programFile() const
{
    return path(".TMP");
}

QString TempFiles::rewriteFile() const
{
    return path(".TRM");
}

QString TempFiles::extractFile() const
{
    return path(".TP1");
}

void TempFiles::removeAll()
{
    for (const QString &file : {programFile(), rewriteFile(), extractFile()}) {
        if (!file.isEmpty())
            QFile::remove(file);
    }
}
