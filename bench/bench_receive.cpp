// "From CNC" at full speed: a 20 MB punch-out from the simulated control on
// a pseudo-terminal into a real document window.
//
//   bench_receive [MB]    (default 20)
//
// Figures: seconds from the upload command to the end, this process's CPU
// seconds, its peak resident memory, and the longest time the event loop
// went without a turn while data came in (the time between one yield and
// the next), with the final load of the whole capture shown apart.

#include "host/Host.h"
#include "link/PortMap.h"
#include "link/SerialDevice.h"
#include "link/TempFiles.h"
#include "link/TransferStatus.h"
#include "shell/DocumentReceiver.h"
#include "receive/ReceiveFromCnc.h"
#include "shell/DocumentText.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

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
        if (lastTurn >= 0)
            longest = qMax(longest, t - lastTurn);
        EventLoopHost::yield();
        lastTurn = now();
    }
    QString last;
    double lastTurn = -1;
    double longest = 0;
};

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long peakKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 20;

    QTemporaryDir dir;
    {
        QFile f(dir.filePath(QStringLiteral("2.txt")));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray chunk;
        qint64 written = 0;
        for (long n = 1; written < megabytes * 1000 * 1000;) {
            chunk.clear();
            for (int i = 0; i < 10000; ++i, ++n)
                chunk += "N" + QByteArray::number(n) + " G01 X" +
                         QByteArray::number((n % 9000) / 1000.0, 'f', 3) + " Y" +
                         QByteArray::number((n % 7000) / 1000.0, 'f', 3) + " F300\r\n";
            written += f.write(chunk);
        }
    }

    QProcess sim;
    sim.start(QStringLiteral(NCORVEX_SIM_PATH),
              {QStringLiteral("--rate"), QStringLiteral("0"), QStringLiteral("--punch-dir"),
               dir.path()});
    QByteArray out;
    QString port;
    QDeadlineTimer deadline(5000);
    while (port.isEmpty() && !deadline.hasExpired()) {
        sim.waitForReadyRead(100);
        out += sim.readAllStandardOutput();
        const int end = out.indexOf('\n');
        if (end > 0 && out.startsWith("port: "))
            port = QString::fromUtf8(out.mid(6, end - 6));
    }
    if (port.isEmpty()) {
        std::printf("orvex-sim did not start (%s)\n", NCORVEX_SIM_PATH);
        return 1;
    }

    BenchHost host;
    Host::install(&host);
    PortMap map;
    map.setDevice(1, port);
    SerialDevice device(&map);
    host.watch(&device, SIGNAL(activity()));
    TransferStatus status([&] { return host.now(); });
    TempFiles temp;
    qint16 state = 0;
    CncLink link{device, host, status, state, temp};

    DocumentText text;
    text.resize(800, 600);
    text.show();
    DocumentReceiver document([&] { return &text; }, [&] { return &text; });
    double loadStart = -1;
    struct LoadTimer : DocumentReceiver {
        using DocumentReceiver::DocumentReceiver;
        double *start = nullptr;
        Host *h = nullptr;
        bool loadFile(const QString &path, QString *error) override
        {
            *start = h->now();
            return DocumentReceiver::loadFile(path, error);
        }
    } timed([&] { return &text; }, [&] { return &text; });
    timed.start = &loadStart;
    timed.h = &host;

    ReceiveSettings settings;
    settings.COM = 1;
    settings.Baud = QStringLiteral("19200");
    settings.PUOption = 2;

    const double cpu0 = cpuSeconds();
    const double t0 = host.now();
    ReceiveFromCnc(link, settings, timed);
    const double t1 = host.now();
    const double cpu = cpuSeconds() - cpu0;
    const double longestWhileReceiving = host.longest;

    sim.terminate();
    sim.waitForFinished(10000);

    std::printf("upload of %lld MB: %s\n", megabytes, qPrintable(host.last));
    std::printf("  document holds %lld bytes, received %d\n",
                qint64(text.view().size()), status.TotalBytes);
    std::printf("  seconds %.2f (final load of the capture %.2f), CPU seconds %.2f\n", t1 - t0,
                loadStart >= 0 ? t1 - loadStart : -1.0, cpu);
    std::printf("  peak memory %.1f MB\n", peakKiB() / 1024.0);
    std::printf("  longest event-loop block while receiving %.1f ms (target under 100 ms)\n",
                longestWhileReceiving * 1000);
    Q_UNUSED(document);
    return 0;
}
