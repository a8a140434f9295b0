// "To CNC" throughput against the simulated control on a pseudo-terminal.
//
//   bench_send [full-MB] [paced-MB]    (defaults 20 and 1)
//
// Full speed: the control consumes at once; figures are bytes per second
// and the CPU seconds this process spent. Paced: the control runs at
// 115200 baud and consumes at the line's character rate; figures are the
// time its buffer sat empty while more was to come (starvation, from the
// control's own report) and this process's CPU seconds.

#include "link/PortMap.h"
#include "link/SendToCnc.h"
#include "link/SerialDevice.h"
#include "link/TempFiles.h"
#include "link/TransferStatus.h"
#include "host/Host.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>
#include <sys/resource.h>

namespace
{

class BenchHost : public EventLoopHost
{
public:
    MsgAnswer message(const QString &text, MsgIcon, MsgButtons, const QString &) override
    {
        last = text;
        return MsgAnswer::Ok;
    }
    void yield() override
    {
        const double t = now();
        EventLoopHost::yield();
        const double d = now() - t;
        ++yields;
        if (status && status->TotalBytes > 0 && status->isVisible()) {
            if (dataStart < 0)
                dataStart = t;
            dataEnd = now();
        }
        if (d > 0.005 && status && status->TotalBytes > 0 && status->isVisible())
            ++slowYields, slowSeconds += d;
    }
    QString last;
    const TransferStatus *status = nullptr;
    double dataStart = -1, dataEnd = -1;
    long yields = 0, slowYields = 0;
    double slowSeconds = 0;
};

double cpuSeconds(int who = RUSAGE_SELF)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

QByteArray program(qint64 size)
{
    QByteArray out;
    out.reserve(size + 64);
    out += "%\r\nO1000\r\n";
    for (int n = 1; out.size() < size; ++n)
        out += "N" + QByteArray::number(n) + " G01 X" + QByteArray::number(n % 400) + ".125 Y" +
               QByteArray::number(n % 300) + ".5 F1200\r\n";
    out.truncate(size - 3);
    out += "%\r\n";
    return out;
}

struct Sim {
    QProcess process;
    QByteArray output;

    bool start(const QStringList &args, QString *port)
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QStringLiteral(NCORVEX_SIM_PATH), args);
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            process.waitForReadyRead(100);
            output += process.readAllStandardOutput();
            const int end = output.indexOf('\n');
            if (end > 0 && output.startsWith("port: ")) {
                *port = QString::fromUtf8(output.mid(6, end - 6));
                return true;
            }
        }
        return false;
    }
    // The control's report once it ended.
    QString stop()
    {
        process.terminate();
        process.waitForFinished(10000);
        output += process.readAllStandardOutput();
        return QString::fromUtf8(output);
    }
};

double field(const QString &report, const QString &line, const QString &name)
{
    for (const QString &l : report.split(QLatin1Char('\n')))
        if (l.startsWith(line)) {
            const QRegularExpression re(QStringLiteral("\\b%1=([0-9.]+)").arg(name));
            const auto m = re.match(l);
            if (m.hasMatch())
                return m.captured(1).toDouble();
        }
    return -1;
}

bool run(const char *title, qint64 bytes, const QStringList &simArgs, const QString &baud)
{
    Sim sim;
    QString port;
    if (!sim.start(simArgs, &port)) {
        std::printf("%s: orvex-sim did not start (%s)\n", title, NCORVEX_SIM_PATH);
        return false;
    }
    BenchHost host;
    Host::install(&host);
    PortMap map;
    map.setDevice(1, port);
    SerialDevice device(&map);
    host.watch(&device, SIGNAL(activity()));
    TransferStatus status([&] { return host.now(); });
    host.status = &status;
    TempFiles temp;
    qint16 state = 0;
    CncLink link{device, host, status, state, temp};
    SendSettings settings;
    settings.COM = 1;
    settings.Baud = baud;

    const QByteArray document = program(bytes);
    const double cpu0 = cpuSeconds();
    const double t0 = host.now();
    SendToCnc(link, settings, [&](const QString &path, QString *) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(document) == document.size();
    });
    const double seconds = host.now() - t0;
    const double cpu = cpuSeconds() - cpu0;
    const double simCpu0 = cpuSeconds(RUSAGE_CHILDREN);
    const QString report = sim.stop();
    const double simCpu = cpuSeconds(RUSAGE_CHILDREN) - simCpu0;
    Host::install(nullptr);

    const double stored = field(report, QStringLiteral("tape end:"), QStringLiteral("bytes"));
    const double starved = field(report, QStringLiteral("tape end:"), QStringLiteral("starved"));
    std::printf("%s: %lld bytes in %.2f s = %.2f MB/s; CPU %.2f s (%.2f%% of one core); "
                "control stored %.0f bytes, starved %.3f s (%.2f%% of the run), its CPU %.2f s; "
                "result \"%s\"\n",
                title, static_cast<long long>(document.size()), seconds,
                document.size() / seconds / 1e6, cpu, 100.0 * cpu / seconds, stored, starved,
                100.0 * starved / seconds, simCpu, qPrintable(host.last));
    for (const QString &l : report.split(QLatin1Char('\n')))
        if (l.startsWith(QLatin1String("summary:")))
            std::printf("  control: %s\n", qPrintable(l));
    std::printf("  data phase %.2f s = %.2f MB/s; before it (probe and its quiet pause) %.2f s, "
                "after it (BYE, closing) %.2f s\n",
                host.dataEnd - host.dataStart,
                document.size() / (host.dataEnd - host.dataStart) / 1e6, host.dataStart - t0,
                t0 + seconds - host.dataEnd);
    std::printf("  yields %ld, of which %ld took over 5 ms while data went out (%.2f s)\n",
                host.yields, host.slowYields, host.slowSeconds);
    return host.last == QLatin1String("Transfer Complete");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const double fullMb = args.size() > 1 ? args[1].toDouble() : 20;
    const double pacedMb = args.size() > 2 ? args[2].toDouble() : 1;

    bool ok = true;
    if (fullMb > 0)
        ok &= run("full speed", qint64(fullMb * 1024 * 1024), {"--baud", "19200", "--rate", "0"},
                  QStringLiteral("19200"));
    if (pacedMb > 0)
        ok &= run("paced 115200", qint64(pacedMb * 1024 * 1024), {"--baud", "115200"},
                  QStringLiteral("115200"));
    return ok ? 0 : 1;
}
