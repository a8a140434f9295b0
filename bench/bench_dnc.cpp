// DNC drip-feed against the simulated control.
//
//   bench_dnc [xmodem-MB] [paced-MB] [model-MB]    (defaults 5, 2 and 2)
//
// 1. Xmodem at full speed on a pseudo-terminal (the control takes every
//    block at once): blocks per second in the data phase and this process's
//    CPU seconds per MB; beside it, alternated, a minimal sender of our own
//    (plain write and read on the pseudo-terminal) as the floor, and the
//    same sender waiting for each answer in poll() first.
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
#include "link/Xmodem.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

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

// The floor: the same blocks to the same simulated control by a sender
// with nothing but write and read on the pseudo-terminal (no event loop, no
// progress, no checks between blocks). With `polling`, it waits for each
// answer in poll() with a 10 ms tick before reading it, as any sender must
// that keeps a window live on the same thread: the least such a program
// can do per block.
struct Floor {
    double seconds = -1; // the data phase
    double cpu = 0;      // this thread's CPU seconds in it
    int acked = 0;
    QString why;
};

double threadCpu()
{
    struct rusage u {
    };
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

Floor minimalSender(const QString &device, const QByteArray &document, bool polling)
{
    Floor f;
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        f.why = QStringLiteral("cannot open %1").arg(device);
        return f;
    }
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    t.c_cflag |= CLOCAL | CREAD | CS8;
    tcsetattr(fd, TCSANOW, &t);
    const auto writeAll = [fd](const char *p, size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(fd, p, n);
            if (w <= 0)
                return false;
            p += w;
            n -= size_t(w);
        }
        return true;
    };
    // The command line; the control echoes it up to its CR.
    const QByteArray command("DNCX,0,1,0\r\n");
    writeAll(command.constData(), size_t(command.size()));
    QElapsedTimer clock;
    clock.start();
    for (char c = 0; c != '\r' && clock.elapsed() < 3000;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0 && ::read(fd, &c, 1) != 1)
            break;
    }
    usleep(50000);
    tcflush(fd, TCIFLUSH);

    const double cpu0 = threadCpu();
    clock.restart();
    quint8 number = 1;
    for (qsizetype at = 0; at < document.size(); at += 128) {
        QByteArray data = document.mid(at, 128);
        data.append(128 - data.size(), ' ');
        const QByteArray block = Xmodem::block(number, data);
        for (;;) {
            if (!writeAll(block.constData(), size_t(block.size()))) {
                f.why = QStringLiteral("write failed");
                ::close(fd);
                return f;
            }
            char reply = 0;
            while (reply != Xmodem::ACK && reply != Xmodem::NAK) {
                if (polling) {
                    pollfd p{fd, POLLIN, 0};
                    if (::poll(&p, 1, 10) == 0)
                        continue;
                }
                if (::read(fd, &reply, 1) != 1) {
                    f.why = QStringLiteral("read failed");
                    ::close(fd);
                    return f;
                }
            }
            if (reply == Xmodem::ACK)
                break;
        }
        ++f.acked;
        number = Xmodem::nextBlockNumber(number);
    }
    f.seconds = clock.nsecsElapsed() / 1e9;
    f.cpu = threadCpu() - cpu0;
    ::close(fd);
    return f;
}

bool xmodemFullSpeed(double mb)
{
    const QByteArray document = program(qint64(mb * 1024 * 1024));
    const int blocks = int((document.size() + 127) / 128);
    const double megabytes = document.size() / 1048576.0;
    std::vector<double> oursRate, oursCpu;
    std::vector<double> floorRate[2], floorCpu[2];
    bool ok = true;
    // Ours and the floors alternate, each against a control of its own.
    for (int run = 0; run < 3; ++run) {
        Sim sim;
        QString port;
        if (!sim.start({"--baud", "115200", "--rate", "0"}, &port)) {
            std::printf("xmodem: orvex-sim did not start (%s)\n", NCORVEX_SIM_PATH);
            return false;
        }
        const Measured o = measure(port, dnc(1, document));
        const QString report = sim.stop();
        const double accepted = field(report, QStringLiteral("dnc end:"), QStringLiteral("blocks"));
        ok &= o.message == QLatin1String("Transfer Complete") && accepted == blocks;
        oursRate.push_back(blocks / o.data());
        oursCpu.push_back(o.dataCpu / megabytes);

        for (int polling = 0; polling < 2; ++polling) {
            Sim floorSim;
            if (!floorSim.start({"--baud", "115200", "--rate", "0"}, &port))
                return false;
            const Floor f = minimalSender(port, document, polling == 1);
            const QString floorReport = floorSim.stop();
            const double floorAccepted =
                field(floorReport, QStringLiteral("dnc end:"), QStringLiteral("blocks"));
            if (f.seconds < 0 || floorAccepted != blocks) {
                std::printf("  minimal sender: %s (control accepted %.0f of %d blocks)\n",
                            qPrintable(f.why), floorAccepted, blocks);
                return false;
            }
            floorRate[polling].push_back(blocks / f.seconds);
            floorCpu[polling].push_back(f.cpu / megabytes);
        }
    }
    std::printf("xmodem, full speed on a pty, %d blocks (%.1f MB), 3 runs each, alternated:\n"
                "  NCOrvex                 %6.0f blocks/s (median; data phase)  CPU %.3f s/MB "
                "(from the first block to the end)\n"
                "  minimal sender          %6.0f blocks/s                        CPU %.3f s/MB "
                "(first block to last)\n"
                "  minimal, poll then read %6.0f blocks/s                        CPU %.3f s/MB\n"
                "  ratio: CPU %.2fx the minimal sender's (target at most 1.5), speed %.2fx; "
                "CPU %.2fx the polling one's\n",
                blocks, megabytes, median(oursRate), median(oursCpu), median(floorRate[0]),
                median(floorCpu[0]), median(floorRate[1]), median(floorCpu[1]),
                median(oursCpu) / median(floorCpu[0]), median(oursRate) / median(floorRate[0]),
                median(oursCpu) / median(floorCpu[1]));
    return ok;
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
