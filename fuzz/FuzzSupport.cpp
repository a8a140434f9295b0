#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

namespace Fuzz
{

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    // Settings and prepared programs are saved with a sync to the disk; on a
    // memory file system that costs nothing, and a fuzzer writes thousands
    // of files a second.
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    if (qEnvironmentVariableIsEmpty("TMPDIR") && shm.isDir() && shm.isWritable())
        qputenv("TMPDIR", "/dev/shm");
    static int argc = 1;
    static char name[] = "ncorvex-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

QString scratchFolder()
{
    static QTemporaryDir dir;
    return dir.path();
}

} // namespace Fuzz
