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

#include "BenchSupport.h"
#include "ModelPort.h"

#include "ControlCore.h"
#include "SimOptions.h"
#include "link/RunDnc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace BenchSupport;

namespace
{

// The share of the control's run, from its first byte to its last, that it
// spent waiting with an empty buffer: its working time is what it executed at
// its rate.
double starvedShare(double starved, double bytes, double rate)
{
    return 100.0 * starved / (starved + bytes / rate);
}

Operation dnc(int protocol, const QByteArray &document)
{
    DncSettings settings;
    settings.COM = 1;
    settings.Baud = QStringLiteral("115200");
    settings.DNCProtocol = qint16(protocol);
    settings.prepDisabled = true;
    return [settings, save = saving(document)](CncLink &link) mutable {
        RunDnc(link, settings, save);
    };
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
    const Measured o = measure(port, dnc(1, document));
    const QString report = sim.stop();
    const double accepted = field(report, QStringLiteral("dnc end:"), QStringLiteral("blocks"));
    std::printf("xmodem, full speed on a pty: %d blocks (%lld bytes), data phase %.2f s = %.0f "
                "blocks/s; whole run %.2f s (with the probe and the 2 s start pause); "
                "CPU %.2f s (%.1f%% of the data phase); control accepted %.0f blocks; "
                "result \"%s\"\n",
                blocks, static_cast<long long>(document.size()), o.data(), blocks / o.data(),
                o.seconds, o.cpu, 100.0 * o.cpu / o.data(), accepted, qPrintable(o.message));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("program.nc"));
    if (!saving(document)(file, nullptr))
        return false;
    QString why;
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    const double lr = lrzsz(file, &why);
    const double lrCpu = cpuSeconds(RUSAGE_CHILDREN) - cpu0;
    if (lr > 0)
        std::printf("  lrzsz sx -> rx, same file on a pty: %.2f s = %.0f blocks/s (their CPU "
                    "%.2f s); ratio ours/theirs %.2f\n",
                    lr, blocks / lr, lrCpu, (blocks / o.data()) / (blocks / lr));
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
    const Measured o = measure(port, dnc(0, document));
    const QString report = sim.stop();
    const double starved = field(report, QStringLiteral("dnc end:"), QStringLiteral("starved"));
    const double bytes = field(report, QStringLiteral("dnc end:"), QStringLiteral("bytes"));
    std::printf(
        "xon/xoff, paced 115200 on a pty: %lld bytes, data phase %.2f s; control "
        "executed %.0f bytes, starved %.3f s (%.2f%% of its run); CPU %.2f s (%.2f%% of one core); "
        "result \"%s\"\n",
        static_cast<long long>(document.size()), o.data(), bytes, starved,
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
    const Measured o = measure(port, dnc(0, document));
    const double programCpu = o.cpu - port.modelCpuSeconds();
    std::printf(
        "xon/xoff through a modelled port at 115200, control at %.0f bytes/s: %lld bytes, "
        "data phase %.2f s; control executed %lld bytes, starved %.3f s (%.2f%% of its run); "
        "XOFF %lld times, bytes past XOFF at most %lld (%lld in all); program CPU "
        "%.2f s (%.2f%% of one core), the model's own %.2f s; result \"%s\"\n",
        options.rate, static_cast<long long>(document.size()), o.data(),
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
