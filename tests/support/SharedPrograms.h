#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The sample NC programs (../shared/nc beside the project), read at run
// time; NCORVEX_SHARED_NC in the environment names another folder.
inline QString sharedProgramFolder()
{
    return qEnvironmentVariable("NCORVEX_SHARED_NC", QStringLiteral(NCORVEX_SHARED_NC));
}

inline QString sharedProgramPath(const char *name)
{
    return sharedProgramFolder() + QLatin1Char('/') + QLatin1String(name);
}

// A file's bytes; empty when it cannot be read (tests check that).
inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray sharedProgram(const char *name)
{
    return fileBytes(sharedProgramPath(name));
}
