// A very large program drip-fed by DNC at full speed against the simulated
// control on a pseudo-terminal, with this process's memory watched on the way.
//
//   bench_dnc_huge [MB] [protocol]    (defaults 1024 and 0: XON/XOFF; 1: Xmodem)
//
// The program is generated into a temporary folder (never held in memory)
// and copied to the run's temporary file the way a saved document is. Every
// 250 ms the resident set size is sampled; the figures: resident size
// before the run, its peak during the run and the growth of the peak over
// the start, seconds, MB/s, and the run's closing message.

#include "host/Host.h"
#include "link/PortMap.h"
#include "link/RunDnc.h"
#include "link/SerialDevice.h"
#include "link/TempFiles.h"
#include "link/TransferStatus.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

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

// Resident set size in MB, from /proc/self/status.
double residentMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Writes a program of `size` bytes, a block at a time.
bool generate(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block;
    qint64 written = 0;
    int n = 1;
    if (f.write("%\r\nO1000\r\n") < 0)
        return false;
    written += 10;
    while (written < size - 3) {
        block.clear();
        while (block.size() < 1 << 20)
            block += "N" + QByteArray::number(n++ % 100000) + " G01 X" +
                     QByteArray::number(n % 400) + ".125 Y" + QByteArray::number(n % 300) +
                     ".5 F1200\r\n";
        const qint64 take = qMin<qint64>(block.size(), size - 3 - written);
        if (f.write(block.constData(), take) != take)
            return false;
        written += take;
    }
    return f.write("\r\n%") == 3 && f.flush();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const int protocol = argc > 2 ? QByteArray(argv[2]).toInt() : 0;
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("HUGE.NC"));
    std::printf("generating %lld MB ...\n", megabytes);
    std::fflush(stdout);
    if (!generate(source, megabytes << 20)) {
        std::printf("could not write %s\n", qPrintable(source));
        return 1;
    }

    QProcess sim;
    sim.start(QStringLiteral(NCORVEX_SIM_PATH), {QStringLiteral("--baud"), QStringLiteral("115200"),
                                                 QStringLiteral("--rate"), QStringLiteral("0")});
    QByteArray said;
    QString portPath;
    for (QDeadlineTimer deadline(5000); !deadline.hasExpired() && portPath.isEmpty();) {
        sim.waitForReadyRead(100);
        said += sim.readAllStandardOutput();
        const int end = said.indexOf('\n');
        if (end > 0 && said.startsWith("port: "))
            portPath = QString::fromUtf8(said.mid(6, end - 6));
    }
    if (portPath.isEmpty()) {
        std::printf("the simulated control did not start\n");
        return 1;
    }

    PortMap map;
    map.setDevice(1, portPath);
    SerialDevice port(&map);
    BenchHost host;
    Host::install(&host);
    host.watch(&port, SIGNAL(activity()));
    TransferStatus status([&] { return host.now(); });
    TempFiles temp;
    qint16 state = 0;
    CncLink link{port, host, status, state, temp};
    DncSettings settings;
    settings.COM = 1;
    settings.Baud = QStringLiteral("115200");
    settings.DNCProtocol = qint16(protocol);
    settings.prepDisabled = true;
    settings.embeddedFilesDisabled = true;

    const double before = residentMb();
    double peak = before;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] { peak = qMax(peak, residentMb()); });
    sample.start(250);
    const double t0 = host.now();
    RunDnc(link, settings, [&](const QString &path, QString *) {
        QFile::remove(path);
        return QFile::copy(source, path);
    });
    const double seconds = host.now() - t0;
    sample.stop();
    peak = qMax(peak, residentMb());
    Host::install(nullptr);
    sim.terminate();
    sim.waitForFinished(10000);

    std::printf("%s DNC of %lld MB: %.1f s, %.1f MB/s; resident %.1f MB before, peak %.1f MB "
                "(+%.1f MB); bytes counted %d; message \"%s\"\n",
                protocol ? "Xmodem" : "XON/XOFF", megabytes, seconds,
                seconds > 0 ? double(megabytes) / seconds : 0.0, before, peak, peak - before,
                status.TotalBytes, qPrintable(host.last));
    return host.last == QLatin1String("Transfer Complete") ? 0 : 1;
}
