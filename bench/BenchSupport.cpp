/*
 * Provides the measuring side of the link benchmarks: a host that times the turns of the event
 * loop, a spawned simulator whose output goes to a log file, and measure(), which runs one
 * operation over a CncLink and copies the host's counters into a Measured. measure() installs the
 * host for the length of the run and removes it before returning. The host reads the
 * TransferStatus that measure() hands it to tell the data phase apart from the rest of the run. A
 * Sim must be started before stop() has a report to return, and its destructor stops a child that
 * is still running.
 */
#include "BenchSupport.h"

#include "host/Host.h"
#include "link/CncLink.h"
#include "link/PortMap.h"
#include "link/SerialDevice.h"
#include "link/TempFiles.h"
#include "link/TransferStatus.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace BenchSupport
{

namespace
{

// Answers every message with Ok and keeps its text, and times each yield to count turns, slow
// turns and the longest stretch without a turn.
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
        // The gap runs from the end of the previous yield to the start of this one; lastTurn
        // begins at -1, so the first call records no gap.
        const double t = now();
        if (lastTurn >= 0)
            longestGap = qMax(longestGap, t - lastTurn);
        EventLoopHost::yield();
        lastTurn = now();
        const double d = lastTurn - t;
        ++yields;
        // Only turns while the progress window is shown with a nonzero byte total belong to the
        // data phase: the first one fixes dataStart and the CPU reading, and each one moves
        // dataEnd. A turn of 12 ms adds one slow yield and 0.012 s.
        if (status && status->TotalBytes > 0 && status->isVisible()) {
            if (dataStart < 0) {
                dataStart = t;
                dataStartCpu = cpuSeconds();
            }
            dataEnd = lastTurn;
            if (d > 0.005)
                ++slowYields, slowSeconds += d;
        }
    }
    QString last;
    const TransferStatus *status = nullptr;
    double dataStart = -1, dataEnd = -1;
    double dataStartCpu = -1;
    long yields = 0, slowYields = 0;
    double slowSeconds = 0;
    double lastTurn = -1, longestGap = 0;
};

} // namespace

// Adds user and system time, with whole seconds and microseconds summed apart.
double cpuSeconds(int who)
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
    // The loop stops at the first block that reaches `size`, so it overshoots by less than one
    // block, which the extra 64 bytes reserved are meant to cover.
    for (int n = 1; out.size() < size; ++n)
        out += "N" + QByteArray::number(n) + " G01 X" + QByteArray::number(n % 400) + ".125 Y" +
               QByteArray::number(n % 300) + ".5 F1200\r\n";
    // For size 1000, the loop ends at 1000 bytes or more, the truncation cuts to 997 (possibly
    // mid-block), and the closing "%\r\n" brings it to exactly 1000.
    out.truncate(size - 3);
    out += "%\r\n";
    return out;
}

std::function<bool(const QString &path, QString *error)> saving(const QByteArray &document)
{
    // The lambda holds its own copy of the document, ignores the error pointer and reports only
    // whether every byte was written.
    return [document](const QString &path, QString *) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(document) == document.size();
    };
}

double field(const QString &report, const QString &line, const QString &name)
{
    // Lines are tried in order; a line that starts with `line` but has no `name=` is passed over,
    // so a later line can still answer.
    for (const QString &l : report.split(QLatin1Char('\n')))
        if (l.startsWith(line)) {
            // The \b keeps the name "bytes" from matching inside "dncbytes=".
            const QRegularExpression re(QStringLiteral("\\b%1=([0-9.]+)").arg(name));
            const auto m = re.match(l);
            if (m.hasMatch())
                return m.captured(1).toDouble();
        }
    return -1;
}

bool Sim::start(const QStringList &args, QString *port)
{
    // The child's standard output is opened onto this file, truncated, before the child runs, so
    // start() and stop() read what it printed from here.
    const QByteArray log = QFile::encodeName(m_dir.filePath(QStringLiteral("sim.log")));
    std::vector<QByteArray> words{QByteArrayLiteral(NCORVEX_SIM_PATH)};
    for (const QString &a : args)
        words.push_back(a.toLocal8Bit());
    // argv points into `words`, which must stay alive until posix_spawn returns; the array ends
    // with the null that exec requires.
    std::vector<char *> argv;
    for (QByteArray &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const int failed = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With m_pid reset, stop() and the destructor leave the failed child alone.
    if (failed) {
        m_pid = -1;
        return false;
    }
    // Polls the log every 10 ms for up to 5 s until the first line is complete; "port:
    // /dev/pts/7\n" gives "/dev/pts/7".
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        const QByteArray out = output();
        const int end = out.indexOf('\n');
        if (end > 0 && out.startsWith("port: ")) {
            *port = QString::fromUtf8(out.mid(6, end - 6));
            return true;
        }
        QThread::msleep(10);
    }
    return false;
}

QByteArray Sim::output() const
{
    QFile f(m_dir.filePath(QStringLiteral("sim.log")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString Sim::stop()
{
    // Only a child that ended and was waited for counts among the children.
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    // Sends SIGTERM and polls every 5 ms; after 10 s it sends SIGKILL and waits without a limit.
    // Reaping is what adds the child's time to RUSAGE_CHILDREN, so the difference is the child's
    // CPU.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        QDeadlineTimer deadline(10000);
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (deadline.hasExpired()) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            QThread::msleep(5);
        }
        m_pid = -1;
    }
    cpu = cpuSeconds(RUSAGE_CHILDREN) - before;
    return QString::fromUtf8(output());
}

Sim::~Sim()
{
    if (m_pid > 0)
        stop();
}

Measured measure(SerialPort &port, const Operation &operation)
{
    // The host watches the port's activity signal, and TransferStatus takes its time from the
    // host, so every figure is on one clock.
    BenchHost host;
    Host::install(&host);
    host.watch(&port, SIGNAL(activity()));
    TransferStatus status([&] { return host.now(); });
    host.status = &status;
    // Only a device server's connection asks; a pseudo-terminal never does.
    port.setStopQuery([&] { return status.TransferCanceled; });
    TempFiles temp;
    qint16 state = 0;
    CncLink link{port, host, status, state, temp};

    Measured m;
    const double cpu0 = cpuSeconds();
    const double t0 = host.now();
    operation(link);
    m.seconds = host.now() - t0;
    m.cpu = cpuSeconds() - cpu0;
    // Times are counted from t0. dataCpu runs from the first data turn to the end of the whole
    // operation, not to dataEnd.
    if (host.dataStart >= 0) {
        m.dataStart = host.dataStart - t0;
        m.dataCpu = cpuSeconds() - host.dataStartCpu;
        m.dataEnd = host.dataEnd - t0;
    }
    m.yields = host.yields;
    m.slowYields = host.slowYields;
    m.slowSeconds = host.slowSeconds;
    m.longestGap = host.longestGap;
    m.message = host.last;
    m.totalBytes = status.TotalBytes;
    port.setStopQuery(nullptr);
    Host::install(nullptr);
    return m;
}

Measured measure(const QString &device, const Operation &operation)
{
    PortMap map;
    map.setDevice(1, device);
    SerialDevice port(&map);
    return measure(port, operation);
}

} // namespace BenchSupport
