#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace Fuzz
{

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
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
