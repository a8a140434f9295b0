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

#include "Ser2netProcess.h"
#include "host/Host.h"
#include "link/PortMap.h"
#include "link/RunDnc.h"
#include "link/SendToCnc.h"
#include "link/SerialDevice.h"
#include "link/TempFiles.h"
#include "link/TransferStatus.h"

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
    QString last;
};

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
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
template <typename Operation>
Result over(Way way, const QStringList &simArgs, const QString &line, Operation operation)
{
    Result r;
    Sim sim;
    QString pty;
    if (!sim.start(simArgs, &pty)) {
        std::printf("orvex-sim did not start (%s)\n", NCORVEX_SIM_PATH);
        return r;
    }
    Ser2netProcess server;
    PortMap map;
    if (way == Way::Direct) {
        map.setDevice(1, pty);
    } else {
        if (!server.start(pty, way == Way::Raw ? Ser2netProcess::Raw : Ser2netProcess::Rfc2217,
                          line)) {
            std::printf("ser2net: %s\n", qPrintable(server.errorString()));
            sim.stop();
            return r;
        }
        map.setDevice(1, server.url());
    }
    BenchHost host;
    Host::install(&host);
    SerialDevice device(&map);
    host.watch(&device, SIGNAL(activity()));
    TransferStatus status([&] { return host.now(); });
    device.setStopQuery([&] { return status.TransferCanceled; });
    TempFiles temp;
    qint16 state = 0;
    CncLink link{device, host, status, state, temp};

    const double cpu0 = cpuSeconds();
    const double t0 = host.now();
    operation(link);
    r.seconds = host.now() - t0;
    r.cpu = cpuSeconds() - cpu0;
    r.ok = host.last == QLatin1String("Transfer Complete");
    if (!r.ok)
        std::printf("  %s: ended with \"%s\"\n", name(way), qPrintable(host.last));
    server.stop();
    r.report = sim.stop();
    Host::install(nullptr);
    return r;
}

SaveDocument saving(const QByteArray &document)
{
    return [document](const QString &path, QString *) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(document) == document.size();
    };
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
    const QStringList args = app.arguments();
    const double fullMb = args.size() > 1 ? args[1].toDouble() : 20;
    const double pacedMb = args.size() > 2 ? args[2].toDouble() : 0.5;
    bool ok = true;
    if (fullMb > 0)
        ok &= fullSpeed(qint64(fullMb * 1024 * 1024));
    if (pacedMb > 0)
        ok &= pacedDnc(qint64(pacedMb * 1024 * 1024));
    return ok ? 0 : 1;
}
