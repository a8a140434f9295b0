#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// A path that names no regular file, or a file that will not hold still:
// what a program or one of its lines may name and the editor must neither
// wait on nor read without end.
class OddFile
{
public:
    OddFile() = default;
    OddFile(const OddFile &) = delete;
    OddFile &operator=(const OddFile &) = delete;
    ~OddFile()
    {
        m_writer.kill();
        m_writer.waitForFinished();
    }

    // Makes one in `dir`: "fifo", "zero" (the device), "folder", or
    // "growing": `start`, then a line more every few milliseconds for as
    // long as this lives. False, with the reason on the log, when it could
    // not be made.
    bool make(const QTemporaryDir &dir, const QString &kind, const QByteArray &start = {})
    {
        if (kind == QLatin1String("fifo")) {
            path = dir.filePath("PIPE.NC");
            return made(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        }
        if (kind == QLatin1String("zero")) {
            path = QStringLiteral("/dev/zero");
            return true;
        }
        if (kind == QLatin1String("folder")) {
            path = dir.filePath("FOLDER.NC");
            return made(QDir().mkdir(path));
        }
        if (kind != QLatin1String("growing"))
            return made(false);
        path = dir.filePath("GROWING.NC");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(start) != start.size())
            return made(false);
        f.close();
        m_writer.start(QStringLiteral("sh"),
                       {QStringLiteral("-c"),
                        QStringLiteral("while :; do echo 'G1 X1' >> \"$1\"; sleep 0.005; done"),
                        QStringLiteral("sh"), path});
        // Growing already, so that whoever reads it meets a moving end.
        return made(m_writer.waitForStarted() &&
                    QTest::qWaitFor([&] { return QFileInfo(path).size() > start.size(); }));
    }

    QString path;

private:
    bool made(bool ok) const
    {
        if (!ok)
            qWarning("could not make the odd file %s", qPrintable(path));
        return ok;
    }

    QProcess m_writer;
};
