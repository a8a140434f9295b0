#include "link/PortMap.h"
#include "link/SerialDevice.h"

#include "FakeHost.h"
#include "PtyMaster.h"
#include "TestTables.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace
{
const char XON = 17;
const char XOFF = 19;
} // namespace

class tst_SerialDevice : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void bytesPassBothWays_data();
    void bytesPassBothWays();
    void onlyXonResumesAfterXoff_data();
    void onlyXonResumesAfterXoff();
    void outBufferCountIncludesQueuedBytes();
    void closingHandsQueuedBytesToTheLine();
    void outputLeavesOnTheNextPassOfAnyLoop();
    void sendQueuedWritesAtOnceWithoutBytesLeft();
    void farEndClosingIsAnError();
    void openFailuresNameTheDevice_data();
    void openFailuresNameTheDevice();
    void invalidSettingsAreRefused();
    void deviceHeldUnderAnotherNameIsRefused();

private:
    // Opens COM 1 on the slave side of m_pty.
    void openDevice(SerialDevice &device, const QString &settings, int handshaking);
    // Lets the port's events run until `until` holds or the time passes.
    template <typename F> bool pump(F until, int ms = 2000);

    PtyMaster *m_pty = nullptr;
    PortMap m_map;
    FakeHost *m_host = nullptr;
};

void tst_SerialDevice::init()
{
    m_host = new FakeHost;
    m_pty = new PtyMaster;
    QVERIFY(m_pty->isValid());
    m_map.setDevice(1, m_pty->slavePath());
}

void tst_SerialDevice::cleanup()
{
    delete m_pty;
    m_pty = nullptr;
    delete m_host;
    m_host = nullptr;
}

void tst_SerialDevice::openDevice(SerialDevice &device, const QString &settings, int handshaking)
{
    m_host->watch(&device, SIGNAL(activity()));
    device.setCommPort(1);
    device.setSettings(settings);
    device.setHandshaking(handshaking);
    device.setPortOpen(true);
    QVERIFY(device.portOpen());
    QCOMPARE(device.deviceName(), m_pty->slavePath());
}

template <typename F> bool tst_SerialDevice::pump(F until, int ms)
{
    return m_host->waitFor(until, ms);
}

void tst_SerialDevice::bytesPassBothWays_data()
{
    addColumns<QString, int, bool>({"settings", "handshaking", "flowBytesSwallowed"});

    // The control's line: set before opening, which a pseudo-terminal only
    // accepts then.
    QTest::newRow("9600,e,7,1 with XON/XOFF") << "9600,e,7,1" << 1 << true;
    QTest::newRow("38400,n,8,1 without handshaking") << "38400,n,8,1" << 0 << false;
}

void tst_SerialDevice::bytesPassBothWays()
{
    QFETCH(QString, settings);
    QFETCH(int, handshaking);
    QFETCH(bool, flowBytesSwallowed);

    SerialDevice device(&m_map);
    openDevice(device, settings, handshaking);

    QByteArray all;
    for (int c = 0; c < 256; ++c)
        all.append(char(c));

    device.output(all);
    QVERIFY(pump([&] { return m_pty->received().size() >= all.size(); }));
    QCOMPARE(m_pty->received(), all);

    QByteArray expected = all;
    if (flowBytesSwallowed)
        expected.remove(XOFF, 1).remove(XON, 1);
    // An XOFF on its own would stop our output; XON after it resumes it.
    QVERIFY(m_pty->write(all));
    QVERIFY(pump([&] { return device.inBufferCount() >= expected.size(); }));
    device.setInputLen(1);
    QCOMPARE(device.input(), expected.left(1));
    device.setInputLen(0);
    QCOMPARE(device.input(), expected.mid(1));
    QCOMPARE(device.inBufferCount(), 0);
    QCOMPARE(device.input(), QByteArray());
}

void tst_SerialDevice::onlyXonResumesAfterXoff_data()
{
    QTest::addColumn<QString>("changeWhileOpen");
    QTest::newRow("as opened") << QString();
    // Qt writes its whole cached line state back on any change.
    QTest::newRow("settings changed while open") << "19200,n,8,1";
    QTest::newRow("handshaking set again while open") << "handshaking";
}

void tst_SerialDevice::onlyXonResumesAfterXoff()
{
    QFETCH(QString, changeWhileOpen);

    SerialDevice device(&m_map);
    openDevice(device, QStringLiteral("9600,e,7,1"), 1);
    if (changeWhileOpen == QLatin1String("handshaking"))
        device.setHandshaking(1);
    else if (!changeWhileOpen.isEmpty())
        device.setSettings(changeWhileOpen);

    // The "y" arrives after the XOFF has been taken, and must not resume.
    QVERIFY(m_pty->write(QByteArray(1, XOFF) + "y"));
    QVERIFY(pump([&] { return device.inBufferCount() == 1; }));

    device.output("held back");
    QVERIFY(!pump([&] { return !m_pty->received().isEmpty(); }, 300));
    QCOMPARE(device.outBufferCount(), 9);

    QVERIFY(m_pty->write("z"));
    QVERIFY(pump([&] { return device.inBufferCount() == 2; }));
    QVERIFY(!pump([&] { return !m_pty->received().isEmpty(); }, 300));

    QVERIFY(m_pty->write(QByteArray(1, XON)));
    QVERIFY(pump([&] { return m_pty->received().size() >= 9; }));
    QCOMPARE(m_pty->received(), QByteArray("held back"));
    QCOMPARE(device.input(), QByteArray("yz"));
    QVERIFY(pump([&] { return device.outBufferCount() == 0; }));
}

void tst_SerialDevice::outBufferCountIncludesQueuedBytes()
{
    SerialDevice device(&m_map);
    openDevice(device, QStringLiteral("9600,e,7,1"), 1);
    QVERIFY(m_pty->write(QByteArray(1, XOFF) + "y"));
    QVERIFY(pump([&] { return device.inBufferCount() == 1; }));

    device.output(QByteArray(500, 'x'));
    device.output(QByteArray(600, 'x'));
    QCOMPARE(device.outBufferCount(), 1100);

    // Discarding what is queued: nothing of it reaches the line after XON.
    device.setOutBufferCount(0);
    QCOMPARE(device.outBufferCount(), 0);
    device.setInBufferCount(0);
    QCOMPARE(device.inBufferCount(), 0);
    QVERIFY(m_pty->write(QByteArray(1, XON)));
    device.output("after");
    QVERIFY(pump([&] { return m_pty->received().size() >= 5; }));
    QCOMPARE(m_pty->received(), QByteArray("after"));
}

void tst_SerialDevice::closingHandsQueuedBytesToTheLine()
{
    SerialDevice device(&m_map);
    openDevice(device, QStringLiteral("9600,e,7,1"), 1);
    device.output("BYE\r\n");
    device.setPortOpen(false);
    QVERIFY(!device.portOpen());
    QVERIFY(pump([&] { return m_pty->received().size() >= 5; }));
    QCOMPARE(m_pty->received(), QByteArray("BYE\r\n"));

    // and the device opens again afterwards
    device.setPortOpen(true);
    QVERIFY(device.portOpen());
}

// What output() took goes to the line on the next pass of the event loop,
// whoever runs it, and not before: a stop that comes first discards it, on
// a line that is not held.
void tst_SerialDevice::outputLeavesOnTheNextPassOfAnyLoop()
{
    SerialDevice device(&m_map);
    openDevice(device, QStringLiteral("38400,n,8,1"), 0);
    device.output("dropped");
    QCOMPARE(device.outBufferCount(), 7);
    device.setOutBufferCount(0);
    QTest::qWait(50);
    QCOMPARE(m_pty->received(), QByteArray());

    // A bare pass, as a message box's own loop makes, writes it; a yield
    // waiting for the queue to empty is woken when it left.
    QSignalSpy activity(&device, &SerialPort::activity);
    device.output("sent");
    QCoreApplication::processEvents();
    QCOMPARE(device.outBufferCount(), 0);
    QVERIFY(!activity.isEmpty() || activity.wait(1000));
    QVERIFY(pump([&] { return m_pty->received().size() >= 4; }));
    QCOMPARE(m_pty->received(), QByteArray("sent"));
}

// sendQueued() hands the queue to the line at once and says nothing of it:
// a "bytes left" would cost a sender that waits for an answer one more pass
// of the event loop for every block.
void tst_SerialDevice::sendQueuedWritesAtOnceWithoutBytesLeft()
{
    SerialDevice device(&m_map);
    openDevice(device, QStringLiteral("38400,n,8,1"), 0);
    QSignalSpy activity(&device, &SerialPort::activity);
    device.output("block");
    device.sendQueued();
    QCOMPARE(device.outBufferCount(), 0);
    QTRY_COMPARE(m_pty->received(), QByteArray("block"));
    QCoreApplication::processEvents();
    QCOMPARE(activity.count(), 0);
}

void tst_SerialDevice::farEndClosingIsAnError()
{
    SerialDevice device(&m_map);
    openDevice(device, QStringLiteral("9600,e,7,1"), 1);
    const QString path = m_pty->slavePath();
    m_pty->close();

    QString error;
    const bool thrown = pump([&] {
        try {
            device.inBufferCount();
            device.input();
            return false;
        } catch (const SerialError &e) {
            error = e.text();
            return true;
        }
    });
    QVERIFY2(thrown, "the vanished far end went unnoticed");
    QVERIFY2(error.startsWith(path), qPrintable(error));
    QVERIFY_THROWS_EXCEPTION(SerialError, device.output("x"));
    QVERIFY_THROWS_EXCEPTION(SerialError, device.outBufferCount());

    device.setPortOpen(false);
    QVERIFY(!device.portOpen());
}

void tst_SerialDevice::openFailuresNameTheDevice_data()
{
    QTest::addColumn<bool>("missing");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing device") << true << "no such device";
    // Another port of the program is named, not just "busy".
    QTest::newRow("device already held by another port")
        << false << "is in use by another port of NCOrvex";
}

void tst_SerialDevice::openFailuresNameTheDevice()
{
    QFETCH(bool, missing);
    QFETCH(QString, reason);

    SerialDevice holder(&m_map);
    QString device = QStringLiteral("/dev/ttyNCOrvexMissing7");
    if (missing)
        m_map.setDevice(1, device);
    else
        openDevice(holder, QStringLiteral("9600,e,7,1"), 1), device = m_pty->slavePath();

    SerialDevice second(&m_map);
    second.setCommPort(1);
    second.setSettings(QStringLiteral("38400,n,8,1"));
    try {
        second.setPortOpen(true);
        QFAIL("the port opened");
    } catch (const SerialError &e) {
        QVERIFY2(e.text().startsWith(device), qPrintable(e.text()));
        QVERIFY2(e.text().contains(reason), qPrintable(e.text()));
    }
    QVERIFY(!second.portOpen());
    if (!missing) {
        // The holder's line keeps its rate.
        termios tio;
        QCOMPARE(::tcgetattr(m_pty->fd(), &tio), 0);
        QCOMPARE(::cfgetospeed(&tio), speed_t(B9600));
    }
}

void tst_SerialDevice::invalidSettingsAreRefused()
{
    SerialDevice device(&m_map);
    QVERIFY_THROWS_EXCEPTION(SerialError, device.setSettings(QStringLiteral("9600,x,7,1")));
    QVERIFY_THROWS_EXCEPTION(SerialError, device.setSettings(QStringLiteral("fast")));
    QCOMPARE(device.settings(), QStringLiteral("9600,n,8,1"));
}

// One device has one owner, whatever it is called and whoever runs the
// program: another copy that holds it (here an open of the device with the
// program's lock) refuses an open through a link, as /dev/serial/by-id
// names are, and the holder's line is not touched. Root passes the
// exclusive-open mode and the lock file is named after the path given, so
// neither stopped this before.
void tst_SerialDevice::deviceHeldUnderAnotherNameIsRefused()
{
    const QByteArray slave = QFile::encodeName(m_pty->slavePath());
    const int other = ::open(slave.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(other >= 0);
    const auto closeOther = qScopeGuard([other] { ::close(other); });
    QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
    termios tio;
    QCOMPARE(::tcgetattr(other, &tio), 0);
    ::cfsetospeed(&tio, B9600);
    ::cfsetispeed(&tio, B9600);
    QCOMPARE(::tcsetattr(other, TCSANOW, &tio), 0);

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("usb-Orvex_Control-if00"));
    QVERIFY(QFile::link(m_pty->slavePath(), link));
    m_map.setDevice(1, link);
    SerialDevice second(&m_map);
    second.setCommPort(1);
    second.setSettings(QStringLiteral("38400,n,8,1"));
    try {
        second.setPortOpen(true);
        second.output("@\r\nBYE\r\n");
        QFAIL("the port opened");
    } catch (const SerialError &e) {
        QVERIFY2(e.text() == link + QStringLiteral(" is in use by another program"),
                 qPrintable(e.text()));
    }
    QVERIFY(!second.portOpen());
    QCOMPARE(::tcgetattr(other, &tio), 0);
    QCOMPARE(::cfgetospeed(&tio), speed_t(B9600));
}

QTEST_GUILESS_MAIN(tst_SerialDevice)
#include "tst_serialdevice.moc"
