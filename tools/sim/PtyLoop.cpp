#include "PtyLoop.h"

#include "link/TermiosSpeed.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace
{

volatile sig_atomic_t g_stop = 0;

// The most of a punch-out waiting to go out at a time.
const qint64 PunchQueue = 65536;

// What fills the line of a control that stopped reading: a value no text
// program holds.
const quint8 Filler = 0xff;

void onSignal(int)
{
    g_stop = 1;
}

// Caught, and held back until the loop waits. Done before the port is
// reported: a test may stop us the moment it reads the report, and a stop
// that came before the handler would end us without capture or summary.
void catchStopSignals()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
}

} // namespace

PtyLoop::PtyLoop(const SimOptions &options, int reportFd)
    : m_options(options), m_core(options), m_reportFd(reportFd)
{
}

PtyLoop::~PtyLoop()
{
    if (m_fillFd >= 0)
        ::close(m_fillFd);
    if (m_fd >= 0)
        ::close(m_fd);
}

double PtyLoop::clock()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void PtyLoop::report(const QString &line)
{
    // Tests and people read this as it happens, so every line goes out at once.
    m_reportQueue += line.toUtf8() + '\n';
    flushReport();
}

void PtyLoop::flushReport()
{
    while (!m_reportQueue.isEmpty()) {
        const ssize_t n =
            ::write(m_reportFd, m_reportQueue.constData(), size_t(m_reportQueue.size()));
        if (n > 0) {
            m_reportQueue.remove(0, int(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            return; // the reader is behind; the loop retries when it can take more
        } else {
            m_reportQueue.clear(); // nobody reads any more
            return;
        }
    }
}

bool PtyLoop::open(QString *error)
{
    termios t;
    if (m_options.device.isEmpty()) {
        m_fd = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_fd < 0 || grantpt(m_fd) != 0 || unlockpt(m_fd) != 0) {
            *error = QStringLiteral("cannot create a pseudo-terminal: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        m_isPty = true;
        m_slavePath = QString::fromLocal8Bit(ptsname(m_fd));
        // On a pty master these settings land on the slave: raw, so that
        // nothing is echoed or translated before the program sets it up.
        if (tcgetattr(m_fd, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(m_fd, TCSANOW, &t);
        }
    } else {
        m_fd = ::open(m_options.device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0) {
            *error = QStringLiteral("cannot open %1: %2")
                         .arg(m_options.device, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        m_slavePath = m_options.device;
        if (tcgetattr(m_fd, &t) == 0) {
            cfmakeraw(&t);
            t.c_cflag |= CLOCAL | CREAD;
            const speed_t s = TermiosSpeed::code(m_options.baud);
            if (s != B0)
                cfsetspeed(&t, s);
            tcsetattr(m_fd, TCSANOW, &t);
        }
    }
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    // Opened before the program's own open, which may make the port
    // exclusive. While it is held the program's close cannot be seen.
    if (m_isPty && m_options.stopsReading())
        m_fillFd = ::open(m_slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    catchStopSignals();
    report(QStringLiteral("port: %1").arg(m_slavePath));
    return true;
}

int PtyLoop::lineBaud() const
{
    // A real device runs at the control's own rate; on a pty master tcgetattr
    // reports what the program set on the slave.
    if (!m_isPty)
        return 0;
    termios t;
    if (tcgetattr(m_fd, &t) != 0)
        return 0;
    return TermiosSpeed::baud(cfgetospeed(&t));
}

void PtyLoop::apply(const ControlCore::Output &out)
{
    for (const QString &e : out.events)
        report(e);
    // Bytes sent into a closed line are lost, as on a cable nobody listens to;
    // a pty would keep them for the next program that opens it.
    if (m_lineOpen)
        m_pending += out.answer;
    if (out.storedChanged)
        writeCapture();
    writePending();
}

void PtyLoop::writePending()
{
    while (!m_pending.isEmpty()) {
        const ssize_t n = ::write(m_fd, m_pending.constData(), size_t(m_pending.size()));
        if (n > 0) {
            m_pending.remove(0, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EIO)
            m_pending.clear(); // nobody on the other end
        return;                // EAGAIN: the rest goes when the line takes it
    }
}

void PtyLoop::writeCapture()
{
    if (m_options.capturePath.isEmpty())
        return;
    const QByteArray stored = m_core.stored();
    // A capture that is not a regular file (/dev/null, a pipe) is written
    // into, never replaced: renaming a new file over it would turn a device
    // node into a plain file for everyone on the machine.
    const QFileInfo target(m_options.capturePath);
    bool written = false;
    if (target.exists() && !target.isFile()) {
        QFile f(m_options.capturePath);
        written = f.open(QIODevice::WriteOnly) && f.write(stored) == stored.size();
    } else {
        QSaveFile f(m_options.capturePath);
        written = f.open(QIODevice::WriteOnly) && f.write(stored) == stored.size() && f.commit();
    }
    if (!written)
        report(QStringLiteral("error: cannot write %1").arg(m_options.capturePath));
}

bool PtyLoop::takeInput(double now)
{
    // Read after the bytes arrived and before taking them: the speed they
    // went out at, unless the program has changed it since (see below).
    const int baud = lineBaud();
    QByteArray got;
    bool hungUp = false;
    char buf[65536];
    for (;;) {
        const qint64 room = std::min<qint64>(readRoom(), qint64(sizeof buf) - got.size());
        if (room <= 0)
            break;
        const ssize_t n = ::read(m_fd, buf, size_t(room));
        // At most one buffer at a time: the control acts on what it has (an
        // XOFF due at byte N) before it takes more. Reading on to the end of
        // a fast writer's burst let the program run far past the control's
        // XOFF. Below that, reading goes on to learn whether the program
        // has closed the line meanwhile (see the speed below).
        if (n > 0) {
            got.append(buf, int(n));
            m_readTotal += n;
            if (got.size() < int(sizeof buf))
                continue;
            break;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EIO && m_isPty) {
            hungUp = true;
        } else if (n == 0 || (n < 0 && errno != EAGAIN)) {
            report(QStringLiteral("error: read: %1")
                       .arg(QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        break;
    }
    if (!got.isEmpty()) {
        // A program that closes its port puts its old line settings back
        // (QSerialPort does), possibly before we read what it wrote: those
        // bytes went out at the speed seen while it was still open.
        if (!hungUp || m_openBaud == 0)
            m_openBaud = baud;
        feed(got, now);
    }
    if (!m_readingStopped && m_options.stopReadingAfter >= 0 && readRoom() <= 0)
        stopReading();
    if (hungUp)
        onHangup(now);
    return true;
}

void PtyLoop::feed(const QByteArray &bytes, double now)
{
    if (m_options.stopReadingOn.isEmpty()) {
        apply(m_core.receive(bytes, now, m_openBaud));
        return;
    }
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (m_readingStopped) {
            m_held += bytes.size() - i;
            return;
        }
        ControlCore::Output out = m_core.receive(bytes.mid(i, 1), now, m_openBaud);
        bool stop = false;
        for (const QString &e : out.events)
            stop = stop || e.startsWith(m_options.stopReadingOn);
        if (!stop) {
            apply(out);
            continue;
        }
        // The line is full before the answer goes out: what the program
        // sends in reply to it cannot slip in while the line fills.
        for (const QString &e : out.events)
            report(e);
        out.events.clear();
        m_held += bytes.size() - i - 1;
        stopReading();
        apply(out);
        return;
    }
}

void PtyLoop::stopReading()
{
    m_readingStopped = true;
    // Reported once the line is full, so that whoever waits for the line
    // finds it so.
    const QString stopped = QStringLiteral("stop reading: byte=%1").arg(m_readTotal - m_held);
    if (m_fillFd < 0) {
        report(stopped);
        return;
    }
    // The kernel moves what waits into the master's own buffer a little
    // later, which makes room again; a few rounds leave the line full.
    const QByteArray filler(4096, char(Filler));
    for (int round = 0; round < 5; ++round) {
        for (;;) {
            const ssize_t n = ::write(m_fillFd, filler.constData(), size_t(filler.size()));
            if (n <= 0 && !(n < 0 && errno == EINTR))
                break;
        }
        ::usleep(20000);
    }
    ::close(m_fillFd);
    m_fillFd = -1;
    report(stopped);
}

qint64 PtyLoop::readRoom() const
{
    if (m_options.stopReadingAfter < 0)
        return std::numeric_limits<qint64>::max();
    return m_options.stopReadingAfter - m_readTotal;
}

void PtyLoop::takeUnread()
{
    // What the program got into the line after the stop is counted, so that
    // a test can tell what it wrote before its stop from what came after.
    // The kernel may have dropped part of the filler (a program's output
    // flush does), so the filler is told apart by its value; the core is
    // shown none of it.
    qint64 program = 0;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n > 0) {
            program += n - std::count(buf, buf + n, char(Filler));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    report(QStringLiteral("unread: bytes=%1").arg(m_held + program));
}

void PtyLoop::onHangup(double now)
{
    m_lineOpen = false;
    m_pending.clear();
    report(QStringLiteral("line: closed"));
    // A pty keeps its line state for the next program that opens it: output
    // stopped by our XOFF would stay stopped, our unread bytes would arrive.
    // A real port starts afresh, so the slave is reset here.
    const int slave = ::open(m_slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave >= 0) {
        // Only what we sent is dropped: should the program have opened the
        // port again already, what it writes now must still reach us.
        tcflush(slave, TCIFLUSH);
        // TCOON alone only undoes a TCOOFF; after one it also lifts a stop
        // that came from an XOFF character.
        tcflow(slave, TCOOFF);
        tcflow(slave, TCOON);
        ::close(slave);
    }
    apply(m_core.lineClosed(now));
}

int PtyLoop::run()
{
    catchStopSignals();
    // Signals are let in only while waiting in ppoll, so a stop request can
    // never slip in between the check and the wait.
    sigset_t waiting;
    sigprocmask(SIG_BLOCK, nullptr, &waiting);
    sigdelset(&waiting, SIGTERM);
    sigdelset(&waiting, SIGINT);

    // A test that reads our report only when its event loop runs must not
    // stall the control: with a full pipe the lines wait here, never the line.
    struct stat st;
    const bool reportIsPipe =
        fstat(m_reportFd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
    const int reportFlags = fcntl(m_reportFd, F_GETFL);
    if (reportIsPipe)
        fcntl(m_reportFd, F_SETFL, reportFlags | O_NONBLOCK);

    while (!g_stop) {
        double now = clock();
        // Short waits keep the rate pacing and a held XOFF on time.
        double wait = 0.1;
        const double due = m_core.nextWakeup();
        if (due >= 0)
            wait = std::min(wait, std::max(0.0, due - now));
        if (!m_lineOpen)
            wait = std::min(wait, 0.02);
        if (m_floodUntil > now)
            wait = std::min(wait, 0.002);
        // A punch-out at full speed is topped up as soon as the line took it.
        if (m_core.punching() && m_pending.isEmpty() && m_options.effectiveRate() <= 0)
            wait = 0;
        timespec ts;
        ts.tv_sec = time_t(wait);
        ts.tv_nsec = long((wait - double(ts.tv_sec)) * 1e9);

        // While the slave is closed the master reports a hang-up at once; it is
        // left out then, and looked at again for the program's next open.
        pollfd fds[2];
        nfds_t count = 0;
        pollfd &p = fds[0];
        // A control that stopped reading leaves the line full; only the
        // program's close is looked for then.
        p = pollfd{m_fd,
                   short((m_readingStopped ? 0 : POLLIN) | (m_pending.isEmpty() ? 0 : POLLOUT)), 0};
        const bool polledLine = m_lineOpen;
        if (polledLine)
            ++count;
        if (!m_reportQueue.isEmpty())
            fds[count++] = pollfd{m_reportFd, POLLOUT, 0};
        const int r = ppoll(count ? fds : nullptr, count, &ts, &waiting);
        flushReport();
        if (r < 0 && errno != EINTR) {
            report(QStringLiteral("error: poll: %1")
                       .arg(QString::fromLocal8Bit(std::strerror(errno))));
            break;
        }
        now = clock();
        if (!m_lineOpen) {
            pollfd q{m_fd, POLLIN, 0};
            if (::poll(&q, 1, 0) >= 0 && !(q.revents & POLLHUP)) {
                m_lineOpen = true;
                report(QStringLiteral("line: opened"));
            }
        }
        if (polledLine && r > 0) {
            if (p.revents & POLLOUT)
                writePending();
            if (m_readingStopped) {
                if (p.revents & POLLHUP)
                    onHangup(now);
            } else if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && !takeInput(now)) {
                break;
            }
        }
        apply(m_core.advance(now));
        // A chattering line: the flood starts with the first exchange.
        if (m_options.floodByte >= 0 && m_floodUntil < 0 && m_core.exchanging()) {
            m_floodUntil = now + m_options.floodSeconds;
            report(QStringLiteral("flood: byte=%1 seconds=%2")
                       .arg(m_options.floodByte)
                       .arg(m_options.floodSeconds));
        }
        // Topped up well ahead of the line, so that the program never finds
        // its input empty while the flood lasts.
        if (m_lineOpen && m_floodUntil > now && m_pending.size() < 65536) {
            m_pending += QByteArray(65536 - m_pending.size(), char(m_options.floodByte));
            writePending();
        }
        // The punch-out is handed over in pieces, so that a long one never
        // sits whole in the line's queue.
        while (m_lineOpen && m_core.punching() && m_pending.size() < PunchQueue) {
            const ControlCore::Output o = m_core.pull(now, PunchQueue - m_pending.size());
            if (o.answer.isEmpty() && o.events.isEmpty())
                break;
            apply(o);
        }
    }

    // Whatever the program wrote before the stop request is still taken in,
    // so a test that stops the control after writing sees every byte stored.
    if (m_readingStopped)
        takeUnread();
    else if (m_lineOpen)
        takeInput(clock());
    apply(m_core.finish(clock()));
    writeCapture();
    if (reportIsPipe)
        fcntl(m_reportFd, F_SETFL, reportFlags);
    flushReport();
    return 0;
}
