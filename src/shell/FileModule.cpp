#include "shell/FileModule.h"

#include <QDir>
#include <QFileInfo>

namespace FileModule {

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
