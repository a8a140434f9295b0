#pragma once

// Helpers shared by the benchmarks: the large test program, the memory
// figures, and (in BenchSupport.cpp, for the link benchmarks) the simulated
// control and a measured run over the link.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

class SerialPort;
struct CncLink;

namespace BenchSupport
{

// Writes a program of about `target` bytes (50 MB: 1.68 million blocks) to
// `path`.
inline bool writeBigProgram(const QString &path, qint64 target = 50LL * 1000 * 1000)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    long n = 0;
    qint64 written = 0;
    while (written < target) {
        chunk.clear();
        for (int i = 0; i < 10000; ++i, ++n)
            chunk += QByteArray("N") + QByteArray::number(n % 100000) + " G1 X" +
                     QByteArray::number((n % 9000) / 1000.0, 'f', 3) + " Y" +
                     QByteArray::number((n % 7000) / 1000.0 + 1, 'f', 3) + " F300\r\n";
        const qint64 w = f.write(chunk);
        if (w != chunk.size())
            return false;
        written += w;
    }
    return true;
}

// The middle of a set of figures (the upper middle of an even count); 0 for
// none.
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The process's peak resident memory so far, in KiB.
inline long peakKiB()
{
    struct rusage u {
    };
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); 0 where it
// is missing.
inline long statusKiB(const char *field)
{
    long kib = 0;
    const size_t n = std::strlen(field);
    if (std::FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, field, n) == 0) {
                kib = std::atol(line + n);
                break;
            }
        }
        std::fclose(f);
    }
    return kib;
}

// Starts a new peak: the kernel's high-water mark drops to the memory in use
// now, so that the next peakSinceResetKiB() belongs to what ran in between.
// False where the kernel does not offer it.
inline bool resetPeak()
{
    std::FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

inline long peakSinceResetKiB()
{
    return statusKiB("VmHWM:");
}

// The runs of a benchmark, each over the size in MB its place on the command
// line gives, or its default where it is left out; a run given 0 MB is
// skipped. 0 when every run that ran succeeded.
struct SizedRun {
    double defaultMb;
    std::function<bool(qint64 bytes)> run;
};
inline int runSized(const QStringList &args, const std::vector<SizedRun> &runs)
{
    bool ok = true;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int at = int(i) + 1;
        const double mb = at < args.size() ? args[at].toDouble() : runs[i].defaultMb;
        if (mb > 0)
            ok &= runs[i].run(qint64(mb * 1024 * 1024));
    }
    return ok ? 0 : 1;
}

// CPU seconds of this process so far, or (RUSAGE_CHILDREN) of its children
// that ended and were waited for.
double cpuSeconds(int who = RUSAGE_SELF);

// A program of exactly `size` bytes: "%", a program number, numbered G01
// blocks, "%".
QByteArray program(qint64 size);

// Saves `document` wherever the operation keeps the program it sends.
std::function<bool(const QString &path, QString *error)> saving(const QByteArray &document);

// The number in `name=` on the first line of `report` that starts with
// `line` and has one; -1 where none does.
double field(const QString &report, const QString &line, const QString &name);

// orvex-sim on a pseudo-terminal of its own.
class Sim
{
public:
    Sim() = default;
    Sim(const Sim &) = delete;
    Sim &operator=(const Sim &) = delete;
    ~Sim();
    // False when it did not name its pseudo-terminal within 5 s.
    bool start(const QStringList &args, QString *port);
    // Ends it; returns all it printed, its report at the end included.
    QString stop();
    // Its CPU seconds, known once stop() returned.
    double cpu = 0;

private:
    QByteArray output() const;

    // Started without QProcess: its pipes and process handle would be polled
    // by every turn of the measured process's event loop, a cost the
    // program never has beside a real control (nor the floors beside it).
    pid_t m_pid = -1;
    // What it prints goes to a file: read from a pipe, its log of every
    // block would cost the process measured a wake-up and a read per block.
    QTemporaryDir m_dir;
};

// One run of an operation over the link.
struct Measured {
    double seconds = 0; // the whole operation
    double cpu = 0;     // this process's CPU seconds in it
    // From the start of the operation: the first and the last turn of the
    // event loop while the progress window showed a transfer under way; -1
    // when it never did.
    double dataStart = -1, dataEnd = -1;
    // CPU seconds from the start of the data phase to the end of the run.
    double dataCpu = 0;
    long yields = 0;
    long slowYields = 0; // turns over 5 ms while data went out
    double slowSeconds = 0;
    // The longest the event loop went without a turn: from the end of one
    // yield to the start of the next.
    double longestGap = 0;
    QString message;       // the last message shown
    qint32 totalBytes = 0; // as the progress window counted them

    double data() const { return dataEnd - dataStart; }
};

using Operation = std::function<void(CncLink &)>;

// Runs `operation` with a link over `port` and an event-loop host that
// answers every message with OK.
Measured measure(SerialPort &port, const Operation &operation);
// The same with COM 1 mapped to `device` (a pseudo-terminal or a
// device server's address).
Measured measure(const QString &device, const Operation &operation);

} // namespace BenchSupport
