// DNC drip-feed against the simulated control.
//
//   bench_dnc [xmodem-MB] [paced-MB] [model-MB]    (defaults 5, 2 and 2)
//
// 1. Xmodem at full speed on a pseudo-terminal (the control takes every
//    block at once): blocks per second in the data phase and this process's
//    CPU seconds; beside it lrzsz's sx sending the same file to rx over a
//    pseudo-terminal, when both are installed.
// 2. XON/XOFF paced at 115200 on a pseudo-terminal: the control consumes at
//    the line's character rate; control starved (its own report) and CPU.
//    A pseudo-terminal takes ~19.5 KB whatever the flow control says and
//    shows an empty output queue, so this says little about a real port.
// 3. XON/XOFF through a modelled real port at 115200 (ModelPort: the line
//    rate in real time, the driver's queue in OutBufferCount, XOFF stopping
//    the line within a 16-byte FIFO) feeding the control core, which
//    consumes at 90% of the line rate so that it pushes back: control
//    starved, bytes past XOFF, and the program's CPU (the model's own time
//    set apart).

#include "ModelPort.h"

#include "ControlCore.h"
#include "SimOptions.h"
#include "host/Host.h"
#include "link/PortMap.h"
#include "link/RunDnc.h"
#include "link/SerialDevice.h"
#include "link/TempFiles.h"
#include "link/TransferStatus.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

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
        EventLoopHost::yield();
        if (status && status->TotalBytes > 0 && status->isVisible()) {
            if (dataStart < 0)
                dataStart = now();
            dataEnd = now();
        }
    }
    QString last;
    const TransferStatus *status = nullptr;
    double dataStart = -1, dataEnd = -1;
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

// The share of the control's run, from its first byte to its last, that it
// spent waiting with an empty buffer: its working time is what it executed at
// its rate.
double starvedShare(double starved, double bytes, double rate)
{
    return 100.0 * starved / (starved + bytes / rate);
}

struct Outcome {
    double seconds = 0, data = 0, cpu = 0;
    QString message;
    qint32 totalBytes = 0;
};

Outcome runDnc(SerialPort &port, int protocol, const QByteArray &document)
{
    BenchHost host;
    Host::install(&host);
    host.watch(&port, SIGNAL(activity()));
    TransferStatus status([&] { return host.now(); });
    host.status = &status;
    TempFiles temp;
    qint16 state = 0;
    CncLink link{port, host, status, state, temp};
    DncSettings settings;
    settings.COM = 1;
    settings.Baud = QStringLiteral("115200");
    settings.DNCProtocol = qint16(protocol);
    settings.prepDisabled = true;

    Outcome o;
    const double cpu0 = cpuSeconds();
    const double t0 = host.now();
    RunDnc(link, settings, [&](const QString &path, QString *) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(document) == document.size();
    });
    o.seconds = host.now() - t0;
    o.cpu = cpuSeconds() - cpu0;
    o.data = host.dataEnd - host.dataStart;
    o.message = host.last;
    o.totalBytes = status.TotalBytes;
    Host::install(nullptr);
    return o;
}

// lrzsz's sx sending `file` to rx over a pseudo-terminal: seconds until rx
// has the whole file and has ended, or a negative number when it cannot run.
double lrzsz(const QString &file, QString *why)
{
    const QString sx = QStandardPaths::findExecutable(QStringLiteral("sx"));
    const QString rx = QStandardPaths::findExecutable(QStringLiteral("rx"));
    if (sx.isEmpty() || rx.isEmpty()) {
        *why = QStringLiteral("sx/rx not installed (apt-get install lrzsz)");
        return -1;
    }
    QTemporaryDir dir;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        *why = QStringLiteral("no pseudo-terminal");
        return -1;
    }
    const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    termios t;
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    const QByteArray out = dir.filePath(QStringLiteral("received")).toLocal8Bit();
    const QByteArray in = file.toLocal8Bit();
    const QByteArray rxPath = rx.toLocal8Bit(), sxPath = sx.toLocal8Bit();

    const QByteArray folder = dir.path().toLocal8Bit();
    auto spawn = [&folder](int fd, const QByteArray &exe, const QByteArray &arg) {
        const pid_t pid = fork();
        if (pid == 0) {
            // rx takes a file name, not a path, and writes it where it runs.
            if (chdir(folder.constData()) != 0)
                _exit(126);
            dup2(fd, 0);
            dup2(fd, 1);
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execl(exe.constData(), exe.constData(), "-q", arg.constData(), (char *)nullptr);
            _exit(127);
        }
        return pid;
    };
    QElapsedTimer clock;
    clock.start();
    const pid_t rxPid = spawn(slave, rxPath, QByteArray("received"));
    const pid_t sxPid = spawn(master, sxPath, in);
    int status = 0;
    double seconds = -1;
    // rx ends once it has the file; sx may still wait for its last answer.
    while (clock.elapsed() < 2400000) {
        if (waitpid(rxPid, &status, WNOHANG) == rxPid) {
            seconds = clock.nsecsElapsed() / 1e9;
            break;
        }
        usleep(1000);
    }
    kill(sxPid, SIGTERM);
    waitpid(sxPid, nullptr, 0);
    if (seconds < 0) {
        kill(rxPid, SIGTERM);
        waitpid(rxPid, nullptr, 0);
        *why = QStringLiteral("rx did not finish");
    } else if (QFileInfo(QString::fromLocal8Bit(out)).size() < QFileInfo(file).size()) {
        *why = QStringLiteral("rx ended without the whole file");
        seconds = -1;
    }
    ::close(slave);
    ::close(master);
    return seconds;
}

bool xmodemFullSpeed(double mb)
{
    const QByteArray document = program(qint64(mb * 1024 * 1024));
    const int blocks = int((document.size() + 127) / 128);
    Sim sim;
    QString port;
    if (!sim.start({"--baud", "115200", "--rate", "0"}, &port)) {
        std::printf("xmodem: orvex-sim did not start (%s)\n", NCORVEX_SIM_PATH);
        return false;
    }
    PortMap map;
    map.setDevice(1, port);
    SerialDevice device(&map);
    const Outcome o = runDnc(device, 1, document);
    const QString report = sim.stop();
    const double accepted = field(report, QStringLiteral("dnc end:"), QStringLiteral("blocks"));
    std::printf("xmodem, full speed on a pty: %d blocks (%lld bytes), data phase %.2f s = %.0f "
                "blocks/s; whole run %.2f s (with the probe and the 2 s start pause); "
                "CPU %.2f s (%.1f%% of the data phase); control accepted %.0f blocks; "
                "result \"%s\"\n",
                blocks, static_cast<long long>(document.size()), o.data, blocks / o.data, o.seconds,
                o.cpu, 100.0 * o.cpu / o.data, accepted, qPrintable(o.message));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("program.nc"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(document) != document.size())
        return false;
    f.close();
    QString why;
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    const double lr = lrzsz(file, &why);
    const double lrCpu = cpuSeconds(RUSAGE_CHILDREN) - cpu0;
    if (lr > 0)
        std::printf("  lrzsz sx -> rx, same file on a pty: %.2f s = %.0f blocks/s (their CPU "
                    "%.2f s); ratio ours/theirs %.2f\n",
                    lr, blocks / lr, lrCpu, (blocks / o.data) / (blocks / lr));
    else
        std::printf("  lrzsz: %s\n", qPrintable(why));
    return o.message == QLatin1String("Transfer Complete") && accepted == blocks;
}

bool pacedPty(double mb)
{
    const QByteArray document = program(qint64(mb * 1024 * 1024));
    Sim sim;
    QString port;
    if (!sim.start({"--baud", "115200"}, &port)) {
        std::printf("paced: orvex-sim did not start\n");
        return false;
    }
    PortMap map;
    map.setDevice(1, port);
    SerialDevice device(&map);
    const Outcome o = runDnc(device, 0, document);
    const QString report = sim.stop();
    const double starved = field(report, QStringLiteral("dnc end:"), QStringLiteral("starved"));
    const double bytes = field(report, QStringLiteral("dnc end:"), QStringLiteral("bytes"));
    std::printf(
        "xon/xoff, paced 115200 on a pty: %lld bytes, data phase %.2f s; control "
        "executed %.0f bytes, starved %.3f s (%.2f%% of its run); CPU %.2f s (%.2f%% of one core); "
        "result \"%s\"\n",
        static_cast<long long>(document.size()), o.data, bytes, starved,
        starvedShare(starved, bytes, 11520), o.cpu, 100.0 * o.cpu / o.seconds,
        qPrintable(o.message));
    return o.message == QLatin1String("Transfer Complete");
}

bool pacedModel(double mb)
{
    const QByteArray document = program(qint64(mb * 1024 * 1024));
    SimOptions options;
    options.baud = 115200;
    options.rate = 115200 / 10.0 * 0.9;
    options.idleSeconds = 1e9; // the port's closing ends the stream
    ControlCore core(options);
    ModelPort port(core, 115200);
    const Outcome o = runDnc(port, 0, document);
    const double programCpu = o.cpu - port.modelCpuSeconds();
    std::printf(
        "xon/xoff through a modelled port at 115200, control at %.0f bytes/s: %lld bytes, "
        "data phase %.2f s; control executed %lld bytes, starved %.3f s (%.2f%% of its run); "
        "XOFF %lld times, bytes past XOFF at most %lld (%lld in all); program CPU "
        "%.2f s (%.2f%% of one core), the model's own %.2f s; result \"%s\"\n",
        options.rate, static_cast<long long>(document.size()), o.data,
        static_cast<long long>(core.stats().dncBytes), core.stats().starvedSeconds,
        starvedShare(core.stats().starvedSeconds, double(core.stats().dncBytes), options.rate),
        static_cast<long long>(port.xoffs()), static_cast<long long>(port.maxPastXoff()),
        static_cast<long long>(port.pastXoff()), programCpu, 100.0 * programCpu / o.seconds,
        port.modelCpuSeconds(), qPrintable(o.message));
    return o.message == QLatin1String("Transfer Complete");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Each figure is printed as soon as it is known, even into a file.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const QStringList args = app.arguments();
    const double xmodemMb = args.size() > 1 ? args[1].toDouble() : 5;
    const double pacedMb = args.size() > 2 ? args[2].toDouble() : 2;
    const double modelMb = args.size() > 3 ? args[3].toDouble() : 2;

    bool ok = true;
    if (xmodemMb > 0)
        ok &= xmodemFullSpeed(xmodemMb);
    if (modelMb > 0)
        ok &= pacedModel(modelMb);
    if (pacedMb > 0)
        ok &= pacedPty(pacedMb);
    return ok ? 0 : 1;
}
