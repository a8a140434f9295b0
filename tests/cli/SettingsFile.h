#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A settings file as the editor leaves it: `name` in `dir`, with `general`
// as its [General] section. Returns its path.
inline QString writeSettingsFile(const QTemporaryDir &dir, const QString &name,
                                 const QByteArray &general)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write("[General]\r\n" + general);
    return path;
}
