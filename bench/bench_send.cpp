// "To CNC" throughput against the simulated control on a pseudo-terminal.
//
//   bench_send [full-MB] [paced-MB]    (defaults 20 and 1)
//
// Full speed: the control consumes at once; figures are bytes per second
// and the CPU seconds this process spent. Paced: the control runs at
// 115200 baud and consumes at the line's character rate; figures are the
// time its buffer sat empty while more was to come (starvation, from the
// control's own report) and this process's CPU seconds.

#include "BenchSupport.h"

#include "link/SendToCnc.h"

#include <QCoreApplication>

#include <cstdio>

using namespace BenchSupport;

namespace
{

bool run(const char *title, qint64 bytes, const QStringList &simArgs, const QString &baud)
{
    Sim sim;
    QString port;
    if (!sim.start(simArgs, &port)) {
        std::printf("%s: orvex-sim did not start (%s)\n", title, NCORVEX_SIM_PATH);
        return false;
    }
    SendSettings settings;
    settings.COM = 1;
    settings.Baud = baud;

    const QByteArray document = program(bytes);
    const Measured m =
        measure(port, [&](CncLink &link) { SendToCnc(link, settings, saving(document)); });
    const QString report = sim.stop();

    const double stored = field(report, QStringLiteral("tape end:"), QStringLiteral("bytes"));
    const double starved = field(report, QStringLiteral("tape end:"), QStringLiteral("starved"));
    std::printf("%s: %lld bytes in %.2f s = %.2f MB/s; CPU %.2f s (%.2f%% of one core); "
                "control stored %.0f bytes, starved %.3f s (%.2f%% of the run), its CPU %.2f s; "
                "result \"%s\"\n",
                title, static_cast<long long>(document.size()), m.seconds,
                document.size() / m.seconds / 1e6, m.cpu, 100.0 * m.cpu / m.seconds, stored,
                starved, 100.0 * starved / m.seconds, sim.cpu, qPrintable(m.message));
    for (const QString &l : report.split(QLatin1Char('\n')))
        if (l.startsWith(QLatin1String("summary:")))
            std::printf("  control: %s\n", qPrintable(l));
    std::printf("  data phase %.2f s = %.2f MB/s; before it (probe and its quiet pause) %.2f s, "
                "after it (BYE, closing) %.2f s\n",
                m.data(), document.size() / m.data() / 1e6, m.dataStart, m.seconds - m.dataEnd);
    std::printf("  yields %ld, of which %ld took over 5 ms while data went out (%.2f s)\n",
                m.yields, m.slowYields, m.slowSeconds);
    return m.message == QLatin1String("Transfer Complete");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runSized(
        app.arguments(),
        {{20,
          [](qint64 bytes) {
              return run("full speed", bytes, {"--baud", "19200", "--rate", "0"},
                         QStringLiteral("19200"));
          }},
         {1, [](qint64 bytes) {
              return run("paced 115200", bytes, {"--baud", "115200"}, QStringLiteral("115200"));
          }}});
}
