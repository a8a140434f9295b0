// orvex-sim: the simulated machine control at the other end of NCOrvex's
// serial link. See README.md beside this file.

#include "PtyLoop.h"
#include "SimOptions.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

#ifdef __linux__
#include <csignal>
#include <sys/prctl.h>
#endif

int main(int argc, char **argv)
{
#ifdef __linux__
    // A test that dies must not leave its control running.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    QString error;
    const auto options = parseSimOptions(args, &error);
    if (!options) {
        if (error.isEmpty()) { // --help
            std::fputs(simUsage().toLocal8Bit().constData(), stdout);
            return 0;
        }
        std::fprintf(stderr, "orvex-sim: %s\n", error.toLocal8Bit().constData());
        std::fputs(simUsage().toLocal8Bit().constData(), stderr);
        return 2;
    }
    PtyLoop loop(*options, STDOUT_FILENO);
    if (!loop.open(&error)) {
        std::fprintf(stderr, "orvex-sim: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return loop.run();
}
