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

#include "BenchSupport.h"

#include "link/CncLink.h"
#include "link/RunDnc.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace BenchSupport;

namespace
{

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

    Sim sim;
    QString portPath;
    if (!sim.start({QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("--rate"),
                    QStringLiteral("0")},
                   &portPath)) {
        std::printf("the simulated control did not start\n");
        return 1;
    }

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
    const Measured m = measure(portPath, [&](CncLink &link) {
        RunDnc(link, settings, [&](const QString &path, QString *) {
            QFile::remove(path);
            return QFile::copy(source, path);
        });
    });
    const double seconds = m.seconds;
    sample.stop();
    peak = qMax(peak, residentMb());
    sim.stop();

    std::printf("%s DNC of %lld MB: %.1f s, %.1f MB/s; resident %.1f MB before, peak %.1f MB "
                "(+%.1f MB); bytes counted %d; message \"%s\"\n",
                protocol ? "Xmodem" : "XON/XOFF", megabytes, seconds,
                seconds > 0 ? double(megabytes) / seconds : 0.0, before, peak, peak - before,
                m.totalBytes, qPrintable(m.message));
    return m.message == QLatin1String("Transfer Complete") ? 0 : 1;
}
