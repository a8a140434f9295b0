// DNC preparation of a large program: embedded files expanded, then the
// program prepared (tape marks, frame), as a DNC run does before it sends.
//
//   bench_prepare [small-MB] [large-MB]    (defaults 20 and 200)
//
// For each size a program is generated in a temporary folder, with a
// reference to a small embedded file every 50000 lines (so the expansion
// takes two passes). Figures: throughput (program bytes per second of the
// whole preparation) and the peak resident memory above the program's idle
// size, which should stay flat whatever the size. A third figure renumbers
// for a 32 MP modal start near the end of the large program.

#include "host/Host.h"
#include "prepare/EmbeddedFile.h"
#include "prepare/PrepareNcProgram.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace
{

class BenchHost : public EventLoopHost
{
public:
    MsgAnswer message(const QString &text, MsgIcon, MsgButtons, const QString &) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        ++messages;
        return MsgAnswer::Ok;
    }
    int messages = 0;
};

// Resident and peak resident size in kB, from the kernel's own figures.
qint64 statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Resets the peak to the present size (Linux 4.0 and later).
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Writes a program of about `bytes` bytes block by block, never whole.
qint64 generate(const QString &path, qint64 bytes, const QByteArray &reference,
                QByteArray *lastBlockWord)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray chunk = "%\r\nO1000 (BENCH)\r\nG90 G54 G17\r\n";
    qint64 written = 0;
    qint64 n = 10;
    while (written + chunk.size() < bytes) {
        for (int i = 0; i < 2000; ++i, n += 10) {
            chunk += 'N' + QByteArray::number(n) + " G1 X" + QByteArray::number(n % 997) +
                     ".125 Y" + QByteArray::number(n % 513) + ".5 F1200\r\n";
            if (n % 500000 == 0)
                chunk += reference + "\r\n";
        }
        written += f.write(chunk);
        chunk.clear();
    }
    *lastBlockWord = QByteArray::number(n - 30000);
    written += f.write("M30\r\n%\r\n");
    return written;
}

struct Result {
    double seconds = 0;
    qint64 peakAboveIdleKb = 0;
};

Result run(BenchHost &host, const QString &source, const QString &folder,
           const PrepareSettings &settings, bool expand)
{
    const EmbeddedFile::Files files{folder + "/NCOrvex.TMP", folder + "/NCOrvex.TRM",
                                    folder + "/NCOrvex.TP1"};
    QFile::remove(files.program);
    if (!QFile::copy(source, files.program))
        qFatal("cannot copy the program");
    const qint64 idle = statusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    if (expand && !EmbeddedFile::ExpandEmbeddedFiles(
                      files, EmbeddedFile::AllowedFolders::forProgram(source, {}), host))
        qFatal("expansion failed");
    if (!PrepareNcProgram({files.program, files.rewrite}, settings, host))
        qFatal("preparation failed");
    Result r;
    r.seconds = timer.nsecsElapsed() / 1e9;
    r.peakAboveIdleKb = qMax<qint64>(0, statusKb("VmHWM:") - idle);
    QFile::remove(files.program);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchHost host;
    Host::install(&host);
    const qint64 small = (argc > 1 ? atoll(argv[1]) : 20) * 1000 * 1000;
    const qint64 large = (argc > 2 ? atoll(argv[2]) : 200) * 1000 * 1000;

    QTemporaryDir dir;
    if (!dir.isValid())
        qFatal("no temporary folder");
    const QString sub = dir.filePath("SUB.NC");
    {
        QFile f(sub);
        f.open(QIODevice::WriteOnly);
        f.write("%\r\nG0 Z5\r\nG1 Z-1 F300\r\n%\r\n");
    }
    QDir(dir.path()).mkdir("work");
    const QString work = dir.filePath("work");

    PrepareSettings settings;
    settings.txtPrepData = "G90 G54\r\nG17";
    settings.txtFinishData = "M5\r\nM30";

    std::printf("preparation plus embedded expansion (10000-byte blocks)\n");
    std::printf("%10s %10s %12s %16s\n", "MB", "seconds", "MB/s", "peak above idle");
    QByteArray lastWord;
    for (qint64 size : {small, large}) {
        const QString program = dir.filePath("PROGRAM.NC");
        const qint64 bytes = generate(program, size, QFile::encodeName(sub), &lastWord);
        // The first run warms the page cache; the peak counts from before it.
        const qint64 idle = statusKb("VmRSS:");
        resetPeak();
        run(host, program, work, settings, true);
        const Result r = run(host, program, work, settings, true);
        const qint64 peak = statusKb("VmHWM:") - idle;
        std::printf("%10.1f %10.3f %12.1f %13lld kB\n", bytes / 1e6, r.seconds,
                    bytes / 1e6 / r.seconds, static_cast<long long>(peak));
        if (size == large) {
            PrepareSettings modal = settings;
            modal.RS422 = true;
            modal.DNCStartingBlock = true;
            modal.txtNWord = QString::fromLatin1(lastWord);
            const Result m = run(host, program, work, modal, false);
            std::printf("32 MP modal start at N%s (renumbering, 100-byte blocks): %.3f s, "
                        "%.1f MB/s, peak above idle %lld kB\n",
                        lastWord.constData(), m.seconds, bytes / 1e6 / m.seconds,
                        static_cast<long long>(m.peakAboveIdleKb));
        }
        QFile::remove(program);
    }
    std::printf("targets: at least 100 MB/s; peak flat and under 50 MB above idle\n");
    return host.messages == 0 ? 0 : 1;
}
