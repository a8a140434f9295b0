#include "SharedPrograms.h"
#include "SimProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// orvex-sim as a separate process across a real pseudo-terminal; the
// program's side is played with plain termios on the slave.

namespace
{

// The program's end of the line: raw, the given speed, XON/XOFF pausing the
// output (only XON resumes it), non-blocking so that no test can hang.
class Slave
{
public:
    ~Slave() { close(); }

    bool open(const QString &path, speed_t speed)
    {
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0)
            return false;
        termios t;
        if (tcgetattr(m_fd, &t) != 0)
            return false;
        cfmakeraw(&t);
        cfsetspeed(&t, speed);
        t.c_iflag |= IXON;
        t.c_iflag &= ~(IXANY | IXOFF);
        return tcsetattr(m_fd, TCSANOW, &t) == 0;
    }

    bool setSpeed(speed_t speed)
    {
        termios t;
        return tcgetattr(m_fd, &t) == 0 && cfsetspeed(&t, speed) == 0 &&
               tcsetattr(m_fd, TCSANOW, &t) == 0;
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // One try; the number written, or -1 with errno (EAGAIN: output stopped).
    ssize_t tryWrite(const QByteArray &data)
    {
        return ::write(m_fd, data.constData(), data.size());
    }

    bool writeAll(const QByteArray &data, int ms = 20000)
    {
        QDeadlineTimer deadline(ms);
        qsizetype done = 0;
        while (done < data.size()) {
            const ssize_t n = tryWrite(data.mid(done));
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (deadline.hasExpired())
                return false;
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
        return true;
    }

    QByteArray read(int count, int ms = 5000)
    {
        QByteArray got;
        QDeadlineTimer deadline(ms);
        while (got.size() < count && !deadline.hasExpired()) {
            char buf[256];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, n);
                continue;
            }
            pollfd p{m_fd, POLLIN, 0};
            ::poll(&p, 1, 10);
        }
        return got;
    }

private:
    int m_fd = -1;
};

// Starts the simulator with `args` and opens the program's end of its line
// on `port` at `speed`.
bool startWithLine(SimProcess &sim, const QStringList &args, Slave &port, speed_t speed = B19200)
{
    return sim.start(args) && port.open(sim.portPath(), speed);
}

} // namespace

class tst_OrvexSim : public QObject
{
    Q_OBJECT
private slots:
    void sendsProgramUnderFlowControl();
    void heldXoffStopsTheProgramsOutput();
    void reopenedLineIsNotLeftStopped();
    void wrongSpeedGetsGarbage();
    void speedOfBytesReadAfterTheProgramClosed();
    void stopKeepsUnfinishedTape();
    void unreadReportDoesNotStallTheControl();
    void stoppedReadingKeepsTheLineFull_data();
    void stoppedReadingKeepsTheLineFull();
};

void tst_OrvexSim::sendsProgramUnderFlowControl()
{
    QByteArray program = sharedProgram("janforys-mill-hs529240.NC");
    QVERIFY(!program.isEmpty());
    // The sender pads the last chunk with blanks; the control keeps them.
    program += QByteArray((100 - program.size() % 100) % 100, ' ');

    SimProcess sim;
    Slave port;
    // Consuming slower than the pty delivers, the control must pace the sender.
    QVERIFY2(startWithLine(sim, {"--rate", "40000"}, port), qPrintable(sim.errorString()));

    QVERIFY(port.writeAll("A"));
    QCOMPARE(port.read(1), QByteArray("A"));
    QVERIFY(port.writeAll("@\r"));
    QCOMPARE(port.read(2), QByteArray("@\r"));
    QVERIFY(port.writeAll("TA,1\r\n"));
    QVERIFY(sim.waitForLine("command: TA,1"));
    for (qsizetype at = 0; at < program.size(); at += 100)
        QVERIFY(port.writeAll(program.mid(at, 100)));
    QVERIFY(port.writeAll("BYE\r\n"));
    QVERIFY(sim.waitForLine("tape end:"));
    port.close();
    QVERIFY(sim.waitForLine("line: closed"));
    QVERIFY2(sim.stop(), qPrintable(sim.errorString()));

    QCOMPARE(sim.capture(), program);
    QVERIFY(sim.line("tape end:")
                .startsWith(QStringLiteral("tape end: bytes=%1 percent=%2 ")
                                .arg(program.size())
                                .arg(program.count('%'))));
    QVERIFY(sim.lines().last().startsWith("summary: commands=2 tapes=1 "));
}

void tst_OrvexSim::heldXoffStopsTheProgramsOutput()
{
    SimProcess sim;
    Slave port;
    QVERIFY2(startWithLine(sim, {"--rate", "0", "--hold-xoff-at", "100", "3"}, port),
             qPrintable(sim.errorString()));
    QByteArray sent = QByteArray(100, 'x');
    QVERIFY(port.writeAll("TA,1\r\n" + sent));
    QVERIFY(sim.waitForLine("xoff: byte=100"));

    // The XOFF travels through the slave's line discipline: writes stop.
    bool stopped = false;
    QDeadlineTimer deadline(2000);
    while (!stopped && !deadline.hasExpired()) {
        const ssize_t n = port.tryWrite("y");
        if (n == 1)
            sent += 'y';
        stopped = n < 0 && errno == EAGAIN;
    }
    QVERIFY(stopped);
    // ...until the hold is over and XON restarts them.
    QVERIFY(sim.waitForLine("xon:", 10000));
    QVERIFY(port.writeAll("zBYE\r\n"));
    sent += 'z';
    QVERIFY(sim.waitForLine("tape end:"));
    QVERIFY(sim.stop());
    QCOMPARE(sim.capture(), sent);
}

void tst_OrvexSim::reopenedLineIsNotLeftStopped()
{
    // A program that closes its port while the control holds XOFF, leaving
    // the echo "TA,1\r" unread, must find the port working and empty when it
    // opens it again, as with a real serial port.
    SimProcess sim;
    Slave port;
    QVERIFY2(startWithLine(sim, {"--rate", "0", "--hold-xoff-at", "5", "600"}, port),
             qPrintable(sim.errorString()));
    QVERIFY(port.writeAll("TA,1\r\n12345BYE\r\n"));
    QVERIFY(sim.waitForLine("xoff:"));
    QVERIFY(sim.waitForLine("tape end:"));
    port.close();
    QVERIFY(sim.waitForLine("line: closed"));

    QVERIFY(port.open(sim.portPath(), B19200));
    QVERIFY(sim.waitForLine("line: opened"));
    QVERIFY(port.writeAll("A", 2000));
    QCOMPARE(port.read(1), QByteArray("A"));
    QVERIFY(sim.stop());
}

void tst_OrvexSim::wrongSpeedGetsGarbage()
{
    SimProcess sim;
    Slave port;
    QVERIFY2(startWithLine(sim, {}, port, B9600), qPrintable(sim.errorString()));
    QVERIFY(port.writeAll("A@\r"));
    QCOMPARE(port.read(3), QByteArray(3, '\x7f'));
    QVERIFY(sim.waitForLine("wrong baud: line=9600 control=19200"));

    // The control's rate can be chosen.
    SimProcess slow;
    Slave other;
    QVERIFY2(startWithLine(slow, {"--baud", "9600"}, other, B9600), qPrintable(slow.errorString()));
    QVERIFY(other.writeAll("A"));
    QCOMPARE(other.read(1), QByteArray("A"));
}

void tst_OrvexSim::speedOfBytesReadAfterTheProgramClosed()
{
    // A program may write, put back its old line settings and close before
    // the control has read a byte (QSerialPort restores them on close). The
    // bytes went out at the speed the port had while open.
    SimProcess sim;
    Slave port;
    QVERIFY2(startWithLine(sim, {"--rate", "0"}, port), qPrintable(sim.errorString()));
    QVERIFY(port.writeAll("A"));
    QCOMPARE(port.read(1), QByteArray("A"));

    QCOMPARE(::kill(pid_t(sim.processId()), SIGSTOP), 0);
    const bool written = port.writeAll("@\rTA,1\r\n%\r\nG0\r\n%\r\nBYE\r\n");
    const bool restored = port.setSpeed(B38400);
    port.close();
    QCOMPARE(::kill(pid_t(sim.processId()), SIGCONT), 0);
    QVERIFY(written && restored);

    QVERIFY(sim.waitForLine("tape end:"));
    QVERIFY(sim.stop());
    QCOMPARE(sim.capture(), QByteArray("%\r\nG0\r\n%\r\n"));
    QCOMPARE(sim.countLines("wrong baud"), 0);
}

void tst_OrvexSim::stopKeepsUnfinishedTape()
{
    // A cancelled send ends without BYE; stopping the control still keeps
    // every byte that reached it.
    SimProcess sim;
    Slave port;
    QVERIFY2(startWithLine(sim, {"--rate", "0"}, port), qPrintable(sim.errorString()));
    QVERIFY(port.writeAll("TA,1\r\n%\r\nG0 X1"));
    QVERIFY(sim.stop());
    QCOMPARE(sim.capture(), QByteArray("%\r\nG0 X1"));
    QVERIFY(sim.line("tape unfinished:").startsWith("tape unfinished: bytes=8 percent=1"));
}

void tst_OrvexSim::unreadReportDoesNotStallTheControl()
{
    // No event loop runs here, so nobody reads the simulator's report pipe;
    // its lines far outgrow the pipe, and the echo must keep coming all the same.
    SimProcess sim;
    Slave port;
    QVERIFY2(startWithLine(sim, {}, port), qPrintable(sim.errorString()));
    const QByteArray line = QByteArray(60, 'X') + '\r';
    const int lines = 4000; // about 300 KB of "ignored:" lines
    for (int i = 0; i < lines; ++i) {
        QVERIFY(port.writeAll(line));
        QCOMPARE(port.read(line.size()), line);
    }
    QVERIFY(sim.waitForLines("ignored: XXX", lines, 20000));
    QVERIFY(sim.stop());
}

void tst_OrvexSim::stoppedReadingKeepsTheLineFull_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("readBytes"); // of "TA,1\r\n" and the program
    QTest::newRow("after a count") << QStringList{"--stop-reading-after", "1000"} << 1000;
    QTest::newRow("on a report line") << QStringList{"--stop-reading-on", "command: TA,1"} << 5;
}

void tst_OrvexSim::stoppedReadingKeepsTheLineFull()
{
    // A control that stops reading: the program's writes stop at once and
    // stay stopped, its close is still noticed, and every byte it got into
    // the line is counted when the simulator ends.
    QFETCH(QStringList, args);
    QFETCH(int, readBytes);
    SimProcess sim;
    Slave port;
    QVERIFY2(startWithLine(sim, QStringList{"--rate", "0"} + args, port),
             qPrintable(sim.errorString()));
    QByteArray sent = "TA,1\r\n";
    for (int i = 0; sent.size() < 1200; ++i)
        sent += "N" + QByteArray::number(i) + " G1 X1\r\n";
    QVERIFY(port.writeAll(sent));
    QVERIFY(sim.waitForLine(QStringLiteral("stop reading: byte=%1").arg(readBytes)));

    QDeadlineTimer deadline(20000);
    QDeadlineTimer quiet(500);
    while (!quiet.hasExpired() && !deadline.hasExpired()) {
        const QByteArray more(512, 'y');
        const ssize_t n = port.tryWrite(more);
        if (n > 0) {
            sent += more.left(n);
            quiet.setRemainingTime(500);
        } else {
            QVERIFY(n < 0 && errno == EAGAIN);
            QTest::qWait(10);
        }
    }
    QVERIFY2(!deadline.hasExpired(), "the line kept taking bytes");
    // The line was full when reading stopped: what was written then is all
    // that got in, not a pseudo-terminal's worth more.
    QVERIFY2(sent.size() < 4000, qPrintable(QString::number(sent.size())));

    port.close();
    QVERIFY(sim.waitForLine("line: closed"));
    QVERIFY(sim.stop());
    QCOMPARE(sim.line("unread:"), QStringLiteral("unread: bytes=%1").arg(sent.size() - readBytes));
    // The command's CR ends it; its LF and the tape were never read.
    QCOMPARE(sim.capture(), readBytes > 6 ? sent.mid(6, readBytes - 6) : QByteArray());
}

QTEST_GUILESS_MAIN(tst_OrvexSim)
#include "tst_orvexsim.moc"
