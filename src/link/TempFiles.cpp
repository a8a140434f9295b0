#include "link/TempFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

TempFiles::TempFiles(const QString &baseName)
    : m_dir(QDir::tempPath() + QStringLiteral("/ncorvex-XXXXXX")), m_base(baseName)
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
