// "From CNC" at full speed: a 20 MB punch-out from the simulated control on
// a pseudo-terminal into a real document window.
//
//   bench_receive [MB]    (default 20)
//
// Figures: seconds from the upload command to the end, this process's CPU
// seconds, its peak resident memory, and the longest time the event loop
// went without a turn while data came in (the time between one yield and
// the next), with the final load of the whole capture shown apart.

#include "BenchSupport.h"

#include "host/Host.h"
#include "link/CncLink.h"
#include "receive/ReceiveFromCnc.h"
#include "shell/DocumentReceiver.h"
#include "shell/DocumentText.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace BenchSupport;

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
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

    Sim sim;
    QString port;
    if (!sim.start({QStringLiteral("--rate"), QStringLiteral("0"), QStringLiteral("--punch-dir"),
                    dir.path()},
                   &port)) {
        std::printf("orvex-sim did not start (%s)\n", NCORVEX_SIM_PATH);
        return 1;
    }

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

    ReceiveSettings settings;
    settings.COM = 1;
    settings.Baud = QStringLiteral("19200");
    settings.PUOption = 2;

    double loadSeconds = -1;
    const Measured m = measure(port, [&](CncLink &link) {
        timed.h = &link.host;
        ReceiveFromCnc(link, settings, timed);
        if (loadStart >= 0)
            loadSeconds = link.host.now() - loadStart;
    });
    sim.stop();

    std::printf("upload of %lld MB: %s\n", megabytes, qPrintable(m.message));
    std::printf("  document holds %lld bytes, received %d\n", qint64(text.view().size()),
                m.totalBytes);
    std::printf("  seconds %.2f (final load of the capture %.2f), CPU seconds %.2f\n", m.seconds,
                loadSeconds, m.cpu);
    std::printf("  peak memory %.1f MB\n", peakKiB() / 1024.0);
    std::printf("  longest event-loop block while receiving %.1f ms (target under 100 ms)\n",
                m.longestGap * 1000);
    Q_UNUSED(document);
    return 0;
}
