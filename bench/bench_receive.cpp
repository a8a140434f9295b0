// "From CNC": a punch-out from the simulated control on a pseudo-terminal
// into a real document window.
//
//   bench_receive [MB]              at full speed (default 20 MB)
//   bench_receive --paced [SECONDS] at the line's pace, 115200 baud, for
//                                   about SECONDS (default 15): the share of
//                                   a core the editor takes, beside
//                                   ncorvex-link receive (the same engine,
//                                   no window) as the floor, alternated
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
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace BenchSupport;

namespace
{

// A punch-out of whole blocks, at least `bytes` long, as DIR/2.txt; its
// length, or -1 when it could not be written.
qint64 writePunch(const QString &dir, qint64 bytes)
{
    // The punch-out goes into the folder handed to the simulated control as its punch directory,
    // under the name 2.txt.
    QFile f(dir + QStringLiteral("/2.txt"));
    if (!f.open(QIODevice::WriteOnly))
        return -1;
    QByteArray chunk;
    qint64 written = 0;
    // Whole 1000-line chunks are written until the target is reached, so the length can pass
    // `bytes` by up to one chunk. Block numbers run on across chunks: N1 becomes "N1 G01 X0.001
    // Y0.001 F300\r\n", since (1 % 9000) / 1000.0 prints with three decimals as 0.001.
    for (long n = 1; written < bytes;) {
        chunk.clear();
        for (int i = 0; i < 1000; ++i, ++n)
            chunk += "N" + QByteArray::number(n) + " G01 X" +
                     QByteArray::number((n % 9000) / 1000.0, 'f', 3) + " Y" +
                     QByteArray::number((n % 7000) / 1000.0, 'f', 3) + " F300\r\n";
        // On a short write the caller gets -1, and whatever was written stays on disk.
        if (f.write(chunk) != chunk.size())
            return -1;
        written += chunk.size();
    }
    return written;
}

int paced(double seconds)
{
    QTemporaryDir dir;
    // 115200 baud, 7E1: 11,520 characters a second.
    const qint64 bytes = writePunch(dir.path(), qint64(seconds * 11520));
    if (bytes < 0)
        return 1;
    const QStringList simArgs{QStringLiteral("--baud"), QStringLiteral("115200"),
                              QStringLiteral("--punch-dir"), dir.path()};
    ReceiveSettings settings;
    settings.COM = 1;
    settings.Baud = QStringLiteral("115200");
    settings.PUOption = 2;

    // One shown document serves both editor runs. Each run checks its size against `bytes`, which
    // relies on the receive replacing the earlier capture rather than adding to it.
    DocumentText text;
    text.resize(800, 600);
    text.show();
    std::vector<double> editor, floor;
    // The editor and the floor take turns, two runs each, so any drift in the machine falls on
    // both sides. The figures are medians of two values.
    for (int run = 0; run < 2; ++run) {
        Sim sim;
        QString port;
        if (!sim.start(simArgs, &port))
            return 1;
        DocumentReceiver document([&] { return &text; }, [&] { return &text; });
        const Measured m =
            measure(port, [&](CncLink &link) { ReceiveFromCnc(link, settings, document); });
        sim.stop();
        // A run counts only when it ends with "Transfer Complete" and the document holds at least
        // as many bytes as the file on disk.
        if (m.message != QLatin1String("Transfer Complete") || text.view().size() < bytes) {
            std::printf("editor: %s, %lld bytes\n", qPrintable(m.message),
                        qint64(text.view().size()));
            return 1;
        }
        // CPU share of one core in percent. For example, 0.3 CPU seconds over a 15-second run
        // gives 2%.
        editor.push_back(100.0 * m.cpu / m.seconds);

        Sim floorSim;
        if (!floorSim.start(simArgs, &port))
            return 1;
        QProcess cli;
        // These point the standard XDG config and data locations into the temporary folder, so the
        // child's settings live only for this run.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        cli.setProcessEnvironment(env);
        // RUSAGE_CHILDREN covers only children that have ended and been waited for. The difference
        // taken around the wait below is therefore the CPU of children reaped in between.
        const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
        QElapsedTimer clock;
        clock.start();
        cli.start(QStringLiteral(NCORVEX_LINK_PATH),
                  {QStringLiteral("receive"), QStringLiteral("all"), QStringLiteral("-o"),
                   dir.filePath(QStringLiteral("received.nc")), QStringLiteral("--port"), port,
                   QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("--quiet")});
        // The timeout is four times the expected duration plus 30 s: 90000 ms for 15 seconds.
        cli.waitForFinished(int(seconds * 4000) + 30000);
        const double wall = clock.nsecsElapsed() / 1e9;
        const double cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu0;
        floorSim.stop();
        if (cli.exitCode() != 0) {
            std::printf("ncorvex-link receive: exit %d: %s\n", cli.exitCode(),
                        cli.readAllStandardError().constData());
            return 1;
        }
        floor.push_back(100.0 * cpu / wall);
    }
    std::printf("text receive at 115200, %lld bytes (~%.0f s), 2 runs each, alternated:\n"
                "  editor (shown document)      %.2f%% of a core (median; target under 3%%)\n"
                "  ncorvex-link receive (floor) %.2f%% of a core; ratio %.2fx\n",
                bytes, seconds, median(editor), median(floor), median(editor) / median(floor));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // `--paced` must be the first argument. The platform is forced to offscreen unless already
    // set, and it has to be set before QApplication is built, because the platform is chosen then.
    if (argc > 1 && QByteArray(argv[1]) == "--paced") {
        qputenv("QT_QPA_PLATFORM",
                qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
        QApplication app(argc, argv);
        return paced(argc > 2 ? QByteArray(argv[2]).toDouble() : 15);
    }
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 20;

    QTemporaryDir dir;
    if (writePunch(dir.path(), megabytes * 1000 * 1000) < 0)
        return 1;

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
    // This receiver notes the host's clock when the capture is loaded into the document, which
    // separates the final load from the transfer. If loadFile is never called, loadStart stays -1.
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
    // `h` can only be filled in inside `measure`, where the link and its host exist.
    timed.start = &loadStart;

    ReceiveSettings settings;
    settings.COM = 1;
    settings.Baud = QStringLiteral("19200");
    settings.PUOption = 2;

    double loadSeconds = -1;
    const Measured m = measure(port, [&](CncLink &link) {
        timed.h = &link.host;
        ReceiveFromCnc(link, settings, timed);
        // The final load is timed from its start until ReceiveFromCnc returns. It stays -1 if no
        // load took place.
        if (loadStart >= 0)
            loadSeconds = link.host.now() - loadStart;
    });
    sim.stop();

    std::printf("upload of %lld MB: %s\n", megabytes, qPrintable(m.message));
    // The document size is printed beside the bytes the link counted, so a shortfall between line
    // and editor shows.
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
