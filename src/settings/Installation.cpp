/*
 * Looks for the marker file in the program folder and, when it is there, reads the help index's
 * relative path from it, resolves that path against the folder, and returns it only if the file
 * exists.
 */
#include "settings/Installation.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace Installation {

const QString MarkerName = QStringLiteral("installed.ini");

bool isInstalled(const QString &programFolder)
{
    return !programFolder.isEmpty() && QFileInfo(QDir(programFolder).filePath(MarkerName)).isFile();
}

QString helpFile(const QString &programFolder)
{
    if (!isInstalled(programFolder))
        return QString();
    const QSettings marker(QDir(programFolder).filePath(MarkerName), QSettings::IniFormat);
    const QString relative = marker.value(QStringLiteral("Installed/Help")).toString();
    if (relative.isEmpty())
        return QString();
    // A relative value such as "doc/index.html" is joined to the program folder, and cleanPath
    // removes any "." or ".." parts from the result.
    const QString path = QDir::cleanPath(QDir(programFolder).absoluteFilePath(relative));
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace Installation
