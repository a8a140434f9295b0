#include "shell/FileModule.h"

#include <QDir>
#include <QFileInfo>

namespace FileModule {

bool FileBytes::open(const QString &path, QString *error)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        *error = m_file.errorString();
        return false;
    }
    const qint64 size = m_file.size();
    if (size > 0) {
        if (uchar *p = m_file.map(0, size)) {
            m_view = QByteArrayView(reinterpret_cast<const char *>(p), size);
            return true;
        }
    }
    m_data = m_file.readAll();
    if (m_file.error() != QFileDevice::NoError) {
        *error = m_file.errorString();
        return false;
    }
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
