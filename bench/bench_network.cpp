// The CNC port on a device server: ser2net on a loopback port in front of
// the simulated control's pseudo-terminal, against the pseudo-terminal
// itself.
//
//   bench_network [full-MB] [paced-MB]    (defaults 20 and 0.5)
//
// Full speed: To CNC with the control consuming at once, directly on the
// pseudo-terminal, then through raw TCP and through RFC 2217; the figures
// are bytes per second and the ratio to the direct run. Paced: DNC under
// XON/XOFF with the control running at 115200 baud, through RFC 2217; the
// figure is the time the control's buffer sat empty while more was to come
// (its own report), as a share of its run.

#include "BenchSupport.h"
#include "Ser2netProcess.h"

#include "link/RunDnc.h"
#include "link/SendToCnc.h"

#include <QCoreApplication>

#include <cstdio>

using namespace BenchSupport;

namespace
{

enum class Way { Direct, Raw, Rfc2217 };

const char *name(Way way)
{
    return way == Way::Direct ? "direct pty" : way == Way::Raw ? "socket://" : "rfc2217://";
}

struct Result {
    bool ok = false;
    double seconds = 0, cpu = 0;
    QString report;
};

// Runs `operation` over COM 1 reaching the simulated control by `way`.
Result over(Way way, const QStringList &simArgs, const QString &line, const Operation &operation)
{
    Result r;
    Sim sim;
    QString pty;
    if (!sim.start(simArgs, &pty)) {
        std::printf("orvex-sim did not start (%s)\n", NCORVEX_SIM_PATH);
        return r;
    }
    Ser2netProcess server;
    QString device = pty;
    if (way != Way::Direct) {
        if (!server.start(pty, way == Way::Raw ? Ser2netProcess::Raw : Ser2netProcess::Rfc2217,
                          line)) {
            std::printf("ser2net: %s\n", qPrintable(server.errorString()));
            sim.stop();
            return r;
        }
        device = server.url();
    }
    const Measured m = measure(device, operation);
    r.seconds = m.seconds;
    r.cpu = m.cpu;
    r.ok = m.message == QLatin1String("Transfer Complete");
    if (!r.ok)
        std::printf("  %s: ended with \"%s\"\n", name(way), qPrintable(m.message));
    server.stop();
    r.report = sim.stop();
    return r;
}

bool fullSpeed(qint64 bytes)
{
    const QByteArray document = program(bytes);
    double direct = 0;
    bool ok = true;
    for (const Way way : {Way::Direct, Way::Raw, Way::Rfc2217}) {
        const Result r = over(way, {"--baud", "19200", "--rate", "0"}, QStringLiteral("19200n81"),
                              [&](CncLink &link) {
                                  SendSettings settings;
                                  settings.COM = 1;
                                  settings.Baud = QStringLiteral("19200");
                                  SendToCnc(link, settings, saving(document));
                              });
        const double stored = field(r.report, QStringLiteral("tape end:"), QStringLiteral("bytes"));
        const double rate = document.size() / r.seconds;
        if (way == Way::Direct)
            direct = rate;
        std::printf("To CNC full speed, %-10s: %lld bytes in %.2f s = %.2f MB/s (%.2f of direct); "
                    "CPU %.2f s; control stored %.0f bytes\n",
                    name(way), static_cast<long long>(document.size()), r.seconds, rate / 1e6,
                    direct > 0 ? rate / direct : 0.0, r.cpu, stored);
        ok &= r.ok && stored >= document.size();
    }
    return ok;
}

bool pacedDnc(qint64 bytes)
{
    const QByteArray document = program(bytes);
    const Result r =
        over(Way::Rfc2217, {"--baud", "115200"}, QStringLiteral("9600n81"), [&](CncLink &link) {
            DncSettings settings;
            settings.COM = 1;
            settings.Baud = QStringLiteral("115200");
            settings.prepDisabled = true;
            RunDnc(link, settings, saving(document));
        });
    const double executed = field(r.report, QStringLiteral("dnc end:"), QStringLiteral("bytes"));
    const double starved = field(r.report, QStringLiteral("dnc end:"), QStringLiteral("starved"));
    // The control's own run: the time it executed plus the time it starved.
    const double run = starved + executed / 11520.0;
    std::printf("DNC XON/XOFF paced at 115200, rfc2217://: %lld bytes in %.2f s; control executed "
                "%.0f bytes, starved %.3f s (%.2f%% of its run); CPU %.2f s (%.2f%% of one core)\n",
                static_cast<long long>(document.size()), r.seconds, executed, starved,
                100.0 * starved / run, r.cpu, 100.0 * r.cpu / r.seconds);
    for (const QString &l : r.report.split(QLatin1Char('\n')))
        if (l.startsWith(QLatin1String("dnc end:")))
            std::printf("  control: %s\n", qPrintable(l));
    return r.ok && executed >= document.size();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runSized(app.arguments(), {{20, fullSpeed}, {0.5, pacedDnc}});
}
