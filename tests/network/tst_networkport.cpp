#include "Ser2netProcess.h"
#include "SharedPrograms.h"
#include "link/RunDnc.h"
#include "link/SendToCnc.h"
#include "options/LoopBackTest.h"
#include "receive/ReceiveFromCnc.h"

#include "FakeDocument.h"
#include "LinkFixture.h"
#include "TestTables.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

// The CNC port on a device server: ser2net on a loopback port in front of
// the simulated control's pseudo-terminal, through raw TCP (socket://) and
// through RFC 2217 (rfc2217://). Every operation must store, stream and
// receive byte for byte what it does over the pseudo-terminal itself.
//
// What ser2net 4.3.11 was found to do, measured here:
// - On connecting with telnet(rfc2217) it offers WILL/DO binary and
//   suppress-go-ahead, WILL echo and DO COM-PORT-OPTION unasked.
// - It acknowledges baud rate, data size, parity, stop size and flow
//   control, and applies the baud rate and IXON/IXOFF to a pseudo-terminal;
//   it never answers DTR or RTS commands for one.
// - With XON/XOFF set, the pseudo-terminal itself takes XON and XOFF out of
//   the loop: a loop-back plug test must run without handshaking.
// - It may ignore SIGTERM while a client is connected (see Ser2netProcess).
namespace
{
using Kind = Ser2netProcess::Kind;
constexpr Kind Kinds[] = {Kind::Raw, Kind::Rfc2217};

const char *kindName(Kind kind)
{
    return kind == Kind::Raw ? "raw" : "rfc2217";
}

const QString Complete = QStringLiteral("Transfer Complete");

QByteArray everyByteButXonXoff()
{
    QByteArray all;
    for (int c = 1; c < 256; ++c)
        if (c != 17 && c != 19)
            all.append(char(c));
    return all;
}

// The line settings on a pseudo-terminal, as another program sees them.
bool readLine(const QString &device, speed_t *speed, bool *xonXoff)
{
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    termios tio{};
    const bool ok = ::tcgetattr(fd, &tio) == 0;
    ::close(fd);
    *speed = ::cfgetospeed(&tio);
    *xonXoff = (tio.c_iflag & IXON) != 0;
    return ok;
}

// A device server played by the test, in front of a control that answers
// the probe and then takes the program. It answers every COM port
// command but the request the program sends behind the data while
// closing, and never closes on its own. `atData` runs once, when the first
// byte of the program arrives; a moment after the program has handed over
// its end (the program is closing by then), `atEnd` runs.
class FakeDeviceServer : public QObject
{
public:
    FakeDeviceServer(bool rfc2217, qint64 dncLength) : m_rfc2217(rfc2217), m_dncLength(dncLength)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_client = m_server.nextPendingConnection();
            connect(m_client, &QTcpSocket::readyRead, this, &FakeDeviceServer::read);
        });
    }
    QString url() const
    {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(m_rfc2217 ? "rfc2217" : "socket")
            .arg(m_server.serverPort());
    }
    void goAway()
    {
        if (m_client)
            m_client->close();
    }
    std::function<void()> atData;
    std::function<void()> atEnd;

private:
    void read()
    {
        m_wire += m_client->readAll();
        while (!m_wire.isEmpty()) {
            if (m_rfc2217 && quint8(m_wire[0]) == 0xff) {
                if (m_wire.size() < 2)
                    return;
                const quint8 verb = quint8(m_wire[1]);
                if (verb == 0xff) {
                    data(m_wire.left(1));
                    m_wire.remove(0, 2);
                } else if (verb == 0xfa) { // IAC SB 44 command value IAC SE
                    const qsizetype se = m_wire.indexOf("\xff\xf0");
                    if (se < 0)
                        return;
                    const QByteArray body = m_wire.mid(2, se - 2);
                    m_wire.remove(0, se + 2);
                    if (body.mid(1) != QByteArray("\x05\x00", 2))
                        m_client->write("\xff\xfa\x2c" + QByteArray(1, char(body[1] + 100)) +
                                        body.mid(2) + "\xff\xf0");
                } else {
                    if (m_wire.size() < 3)
                        return;
                    if (verb == 0xfb && quint8(m_wire[2]) == 44)
                        m_client->write("\xff\xfd\x2c");
                    m_wire.remove(0, 3);
                }
                continue;
            }
            const qsizetype iac = m_rfc2217 ? m_wire.indexOf('\xff') : -1;
            data(m_wire.left(iac < 0 ? m_wire.size() : iac));
            m_wire.remove(0, iac < 0 ? m_wire.size() : iac);
        }
    }
    void data(const QByteArray &bytes)
    {
        qsizetype at = 0;
        while (!m_dataMode && at < bytes.size()) {
            // Only the probe is echoed: an echo left unread would hold the
            // program's closing for a second before it reaches the server.
            if (!m_command.contains("@\r"))
                m_client->write(bytes.mid(at, 1));
            m_command += bytes[at++];
            m_dataMode = m_command.endsWith("\r\n") &&
                         (m_command.contains("TA,1") || m_command.contains("DNC,"));
        }
        m_data += bytes.mid(at);
        if (!m_dataMode)
            return;
        if (!m_data.isEmpty() && atData)
            std::exchange(atData, nullptr)();
        if (!m_ended &&
            (m_data.endsWith("BYE\r\n") || (m_dncLength && m_data.size() >= m_dncLength))) {
            m_ended = true;
            QTimer::singleShot(200, this, [this] {
                if (atEnd)
                    atEnd();
            });
        }
    }

    QTcpServer m_server;
    QTcpSocket *m_client = nullptr;
    bool m_rfc2217;
    qint64 m_dncLength;
    QByteArray m_wire, m_command, m_data;
    bool m_dataMode = false;
    bool m_ended = false;
};
} // namespace

class tst_NetworkPort : public QObject, private LinkFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sendToCnc_data();
    void sendToCnc();
    void dncWithXmodem_data();
    void dncWithXmodem();
    void textReceive_data();
    void textReceive();
    void loopBackPlugPassesEveryByte_data();
    void loopBackPlugPassesEveryByte();
    void lineSettingsReachTheDevice();
    void pacedTransferReachesTheControlWhole_data();
    void pacedTransferReachesTheControlWhole();

    void rawPortReadsTelnetAsData();
    void serverThatStopsReadingStopsTheSender();
    void connectionFaults_data();
    void connectionFaults();
    void portHeldByAnotherClient_data();
    void portHeldByAnotherClient();
    void lineSettingsTheServerRefused_data();
    void lineSettingsTheServerRefused();
    void serverGoneMidDnc_data();
    void serverGoneMidDnc();
    void closingWaitsForTheServersConfirmation_data();
    void closingWaitsForTheServersConfirmation();
    void stopEndsTheWaitForTheServer();

private:
    enum class Operation { ToCnc, Dnc, XmodemDnc };

    // A row for each way of reaching the server, named after it.
    static void addKinds();
    // The simulated control behind ser2net; COM 2 names the server. An RFC
    // 2217 server starts its device at 9600 baud while the program asks for
    // 19200: the control answers only when the program's rate arrived.
    bool startChain(Kind kind, QStringList simArgs = {}, const QString &baud = "19200");
    // The program's clock runs ahead through the waits where nothing
    // happens (the probe's quiet pause, the pause before a DNC, a raw
    // server's settling), for the rows that are not about them. The rows
    // that are keep the wall clock: the paced transfers, the connection
    // faults, the deaf server, and the closing once the program's data
    // has reached the server.
    void hurry() { m_host->setIdleSpeedUp(10); }
    // `operation` on COM 2 with `document` as the program, the line at `baud`.
    void run(Operation operation, const QByteArray &document,
             const QString &baud = QStringLiteral("19200"));
    // The operation ended complete and the control stored `document` whole.
    void verifyStored(Operation operation, const QByteArray &document);
    void verifyFailure(const QString &url, const QString &reason);
    // To CNC on COM 2 at `url` fails with `reason`, naming the address.
    void verifySendFails(const QString &url, const QString &reason);

    std::unique_ptr<Ser2netProcess> m_server;
};

void tst_NetworkPort::init()
{
    // A write on a connection already gone only complains on standard
    // error, where an operator's script reads it as the program's own.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QIODevice::write")));
    setUpLink();
    m_server = std::make_unique<Ser2netProcess>();
    m_port->setStopQuery([this] { return m_status->TransferCanceled; });
}

void tst_NetworkPort::cleanup()
{
    // The server goes once the program has let go of it, before the
    // control behind it.
    tearDownLink([this] { m_server.reset(); });
}

void tst_NetworkPort::addKinds()
{
    QTest::addColumn<int>("kind");
    for (const Kind kind : Kinds)
        QTest::newRow(kindName(kind)) << int(kind);
}

bool tst_NetworkPort::startChain(Kind kind, QStringList simArgs, const QString &baud)
{
    simArgs << QStringLiteral("--baud") << baud;
    if (!m_sim->start(simArgs)) {
        qWarning() << m_sim->errorString();
        return false;
    }
    const QString line = kind == Kind::Rfc2217 ? QStringLiteral("9600n81") : baud + "n81";
    if (!m_server->start(m_sim->portPath(), kind, line)) {
        qWarning() << m_server->errorString();
        return false;
    }
    m_map.setDevice(SimCom, m_server->url());
    return true;
}

void tst_NetworkPort::run(Operation operation, const QByteArray &document, const QString &baud)
{
    const auto save = [&](const QString &path, QString *) { return writeFile(path, document); };
    if (operation == Operation::ToCnc) {
        SendSettings settings;
        settings.COM = SimCom;
        settings.Baud = baud;
        // Every byte value must cross the network as it is; the question
        // for bytes a real 7-bit line changes is not what this is about.
        settings.allow8Bit = true;
        SendToCnc(*m_link, settings, save);
        return;
    }
    DncSettings settings;
    settings.COM = SimCom;
    settings.Baud = baud;
    settings.prepDisabled = true;
    settings.DNCProtocol = operation == Operation::XmodemDnc ? 1 : 0;
    RunDnc(*m_link, settings, save);
}

void tst_NetworkPort::verifyStored(Operation operation, const QByteArray &document)
{
    const bool toCnc = operation == Operation::ToCnc;
    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages[0].text, Complete);
    verifyCleanedUp();
    QVERIFY2(m_sim->waitForLine(toCnc ? QStringLiteral("tape end:") : QStringLiteral("dnc end:")),
             qPrintable(m_sim->lines().join('|')));
    QVERIFY(m_sim->stop());
    QCOMPARE(m_sim->capture(), paddedTo(document, toCnc ? 100 : 128));
    if (toCnc)
        QCOMPARE(m_sim->countLines(QStringLiteral("command: BYE")), 1);
}

void tst_NetworkPort::verifySendFails(const QString &url, const QString &reason)
{
    m_map.setDevice(SimCom, url);
    run(Operation::ToCnc, sampleProgram(500));
    verifyFailure(url, reason);
}

void tst_NetworkPort::verifyFailure(const QString &url, const QString &reason)
{
    QStringList said;
    for (const auto &m : m_host->messages)
        said << m.text;
    QVERIFY2(said.size() == 1, qPrintable(said.join(" | ")));
    const QString text = m_host->messages[0].text;
    QVERIFY2(text.contains(url) || reason == NoContact, qPrintable(text));
    QVERIFY2(text.contains(reason), qPrintable(text));
    QCOMPARE(m_host->messages[0].icon, MsgIcon::Critical);
    verifyCleanedUp();
}

void tst_NetworkPort::sendToCnc_data()
{
    addColumns<int, QByteArray>({"kind", "document"});
    const QByteArray real = sharedProgram("cadekiely-4x3-block-o78244.nc");
    for (const Kind kind : Kinds) {
        QTest::addRow("%s, real program", kindName(kind)) << int(kind) << real;
        QTest::addRow("%s, every byte value but XON and XOFF", kindName(kind))
            << int(kind) << everyByteButXonXoff();
    }
}

void tst_NetworkPort::sendToCnc()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, document);
    QVERIFY(!document.isEmpty());
    hurry();
    QVERIFY(startChain(Kind(kind), {"--rate", "0"}));
    run(Operation::ToCnc, document);
    verifyStored(Operation::ToCnc, document);
}

void tst_NetworkPort::dncWithXmodem_data()
{
    addKinds();
}

void tst_NetworkPort::dncWithXmodem()
{
    QFETCH(int, kind);
    // Block numbers run past 255 and complements of 0: IAC in every role.
    const QByteArray document = sampleProgram(40000);
    hurry();
    QVERIFY(startChain(Kind(kind), {"--rate", "0"}));
    run(Operation::XmodemDnc, document);
    verifyStored(Operation::XmodemDnc, document);
    QCOMPARE(m_status->TotalBytes, int(paddedTo(document, 128).size() / 128 * 132));
    QCOMPARE(m_sim->countLines(QStringLiteral("command: DNCX")), 1);
    QCOMPARE(m_sim->countLines(QStringLiteral("NAK")), 0);
}

void tst_NetworkPort::textReceive_data()
{
    addKinds();
}

void tst_NetworkPort::textReceive()
{
    QFETCH(int, kind);
    QTemporaryDir punch;
    QByteArrayList lines;
    for (int i = 1; i <= 200; ++i)
        lines << "N" + QByteArray::number(i) + " X" + QByteArray::number(i * 0.125, 'f', 3);
    QFile f(punch.filePath(QStringLiteral("2.txt")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(lines.join("\r\n") + "\r\n");
    f.close();
    hurry();
    QVERIFY(startChain(Kind(kind), {"--rate", "0", "--punch-dir", punch.path()}));

    ReceiveSettings settings;
    settings.COM = SimCom;
    settings.Baud = QStringLiteral("19200");
    settings.PUOption = 2;
    FakeDocument document;
    ReceiveFromCnc(*m_link, settings, document);

    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages[0].text, Complete);
    QCOMPARE(document.text, "%\r\n" + lines.join("\r\n") + "\r\n%\r\r\n");
    verifyCleanedUp();
    QVERIFY2(m_sim->waitForLine(QStringLiteral("command: BYE")),
             qPrintable(m_sim->lines().join('|')));
}

void tst_NetworkPort::loopBackPlugPassesEveryByte_data()
{
    addKinds();
}

void tst_NetworkPort::loopBackPlugPassesEveryByte()
{
    QFETCH(int, kind);
    QVERIFY(startChain(Kind(kind), {"--plug"}));
    LoopBackTest test(*m_port, *m_host);
    QByteArray received;
    test.showReceived = [&](const QByteArray &got) { received += got; };
    test.showStatus = [&](const QString &status) {
        if (status.endsWith(QLatin1String("# 1")))
            test.stop();
    };

    QCOMPARE(test.run(LoopBackTest::Way::WithPlug, SimCom, QStringLiteral("19200")),
             LoopBackTest::Ending::Passed);
    QByteArray all;
    for (int c = 0; c < 256; ++c)
        all.append(char(c));
    QCOMPARE(received.left(256), all);
    QVERIFY(!m_port->portOpen());
}

void tst_NetworkPort::lineSettingsReachTheDevice()
{
    QVERIFY(startChain(Kind::Rfc2217));
    m_port->setCommPort(SimCom);
    m_port->setSettings(QStringLiteral("38400,e,7,1"));
    m_port->setHandshaking(1);
    m_port->setPortOpen(true);
    speed_t speed = 0;
    bool xonXoff = false;
    QVERIFY(readLine(m_sim->portPath(), &speed, &xonXoff));
    QCOMPARE(speed, speed_t(B38400));
    QVERIFY(xonXoff);

    // Changed while open, as the loop-back and DNC do.
    m_port->setHandshaking(0);
    m_port->setSettings(QStringLiteral("57600,n,8,1"));
    QVERIFY(readLine(m_sim->portPath(), &speed, &xonXoff));
    QCOMPARE(speed, speed_t(B57600));
    QVERIFY(!xonXoff);
    m_port->setPortOpen(false);
    QVERIFY(!m_port->portOpen());
}

void tst_NetworkPort::pacedTransferReachesTheControlWhole_data()
{
    addColumns<int, bool>({"kind", "dnc"});
    QTest::newRow("raw, To CNC") << int(Kind::Raw) << false;
    QTest::newRow("rfc2217, DNC under XON/XOFF") << int(Kind::Rfc2217) << true;
}

void tst_NetworkPort::pacedTransferReachesTheControlWhole()
{
    QFETCH(int, kind);
    QFETCH(bool, dnc);
    // At the control's pace the device server holds far more than the
    // program's queue limit (about 250 KB measured with ser2net on
    // loopback) long after the program handed the last byte over, and
    // ser2net drops all of it when the connection is closed under it.
    const QByteArray document = sampleProgram(120000);
    const Operation operation = dnc ? Operation::Dnc : Operation::ToCnc;
    QVERIFY(startChain(Kind(kind), {}, QStringLiteral("115200")));
    run(operation, document, QStringLiteral("115200"));
    verifyStored(operation, document);
}

void tst_NetworkPort::rawPortReadsTelnetAsData()
{
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
    m_map.setDevice(SimCom, QStringLiteral("socket://127.0.0.1:%1").arg(peer.serverPort()));
    m_port->setCommPort(SimCom);
    m_port->setPortOpen(true);
    QVERIFY(m_host->waitFor([&] { return peer.hasPendingConnections(); }, 5000));
    std::unique_ptr<QTcpSocket> far(peer.nextPendingConnection());
    // IAC WILL ECHO, IAC DO COM-PORT-OPTION, IAC IAC, then "A".
    const QByteArray negotiation("\xff\xfb\x01\xff\xfd\x2c\xff\xff"
                                 "A",
                                 9);
    far->write(negotiation);
    QByteArray got;
    QVERIFY(m_host->waitFor(
        [&] {
            got += m_port->input();
            return got.size() >= negotiation.size();
        },
        5000));
    QCOMPARE(got, negotiation);
    // Nor does the port negotiate anything itself.
    m_port->output(QByteArray("\xff", 1));
    QVERIFY(m_host->waitFor([&] { return far->bytesAvailable() > 0; }, 5000));
    m_host->waitFor([] { return false; }, 100);
    QCOMPARE(far->readAll(), QByteArray("\xff", 1));
    m_port->setPortOpen(false);
}

void tst_NetworkPort::serverThatStopsReadingStopsTheSender()
{
    // Listening, so the kernel accepts the connection, but never reading.
    // Not a QTcpServer: that takes its connections itself and reads them
    // into memory, wanted or not.
    const int deaf = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(deaf >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(deaf, reinterpret_cast<sockaddr *>(&address), length) == 0);
    QVERIFY(::listen(deaf, 1) == 0);
    QVERIFY(::getsockname(deaf, reinterpret_cast<sockaddr *>(&address), &length) == 0);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{deaf};
    m_map.setDevice(SimCom, QStringLiteral("socket://127.0.0.1:%1").arg(ntohs(address.sin_port)));
    m_port->setCommPort(SimCom);
    m_port->setPortOpen(true);

    // The senders' loop: top up while fewer than 900 bytes wait.
    const QByteArray chunk(100, 'x');
    qint64 sent = 0;
    auto sendFor = [&](double seconds) {
        const double start = m_host->now();
        while (m_host->now() - start < seconds) {
            while (m_port->outBufferCount() < 900) {
                m_port->output(chunk);
                sent += chunk.size();
            }
            m_host->yield();
        }
    };
    sendFor(2);
    const qint64 afterTwo = sent;
    sendFor(1);
    // Loopback takes hundreds of MB a second from a reader. Once the deaf
    // peer's buffers are full the sender is held; what may still trickle in
    // is the kernel compacting its queue of small segments, bounded by the
    // socket buffers.
    QVERIFY(afterTwo > 0);
    QVERIFY2(sent - afterTwo < 1024 * 1024, qPrintable(QString::number(sent - afterTwo)));
    QVERIFY2(sent < 32 * 1024 * 1024, qPrintable(QString::number(sent)));
    // As a Cancel ends it: what waits is dropped, the closing does not wait.
    m_port->setOutBufferCount(0);
    m_port->setPortOpen(false);
    QVERIFY(!m_port->portOpen());
}

void tst_NetworkPort::connectionFaults_data()
{
    addColumns<QString, QString, bool>({"url", "reason", "listening"});

    // The free port is found again in the test; %1 stands for it.
    QTest::newRow("refused, raw") << "socket://127.0.0.1:%1"
                                  << "connection refused" << false;
    QTest::newRow("refused, rfc2217") << "rfc2217://127.0.0.1:%1"
                                      << "connection refused" << false;
    QTest::newRow("accepts and never answers, rfc2217") << "rfc2217://127.0.0.1:%1"
                                                        << "no answer within 5 s" << true;
    // A raw server has nothing to answer; the control's silence is what shows.
    QTest::newRow("accepts and never answers, raw") << "socket://127.0.0.1:%1" << NoContact << true;
    QTest::newRow("no port in the address") << "socket://127.0.0.1"
                                            << "not a network address" << false;
}

void tst_NetworkPort::connectionFaults()
{
    QFETCH(QString, url);
    QFETCH(QString, reason);
    QFETCH(bool, listening);
    QTcpServer silent;
    if (listening)
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    if (url.contains(QLatin1String("%1")))
        url = url.arg(listening ? silent.serverPort() : Ser2netProcess::freePort());
    verifySendFails(url, reason);
}

void tst_NetworkPort::portHeldByAnotherClient_data()
{
    addKinds();
}

// ser2net takes a second client only to say "Port already in use" and hang
// up: the operator must learn that the machine is busy, not that the
// connection broke or the control did not answer.
void tst_NetworkPort::portHeldByAnotherClient()
{
    QFETCH(int, kind);
    QVERIFY(startChain(Kind(kind)));
    QTcpSocket holder;
    holder.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(holder.waitForConnected(5000));
    // An RFC 2217 server may reset the connection instead of closing it:
    // its words are then lost, and only the hang-up is known.
    verifySendFails(m_server->url(), kind == int(Kind::Raw)
                                         ? m_server->url() +
                                               " is in use by another client of the device "
                                               "server (it answered \"Port already in use\" and "
                                               "hung up)"
                                         : QStringLiteral("another client"));
}

void tst_NetworkPort::lineSettingsTheServerRefused_data()
{
    addColumns<int, int, QString>({"command", "answer", "reason"});
    // To CNC asks for 7 data bits, even parity, 1 stop bit and XON/XOFF.
    QTest::newRow("8 data bits") << 2 << 8 << "set 8 data bits instead of 7 data bits";
    QTest::newRow("no parity") << 3 << 1 << "set no parity instead of even parity";
    QTest::newRow("2 stop bits") << 4 << 2 << "set 2 stop bits instead of 1 stop bit";
    QTest::newRow("no flow control")
        << 5 << 1 << "set no flow control instead of XON/XOFF flow control";
}

// An RFC 2217 server that confirms another line setting than the one asked:
// the probe cannot see it ("A" has the same bits either way), so the answer
// itself must be checked.
void tst_NetworkPort::lineSettingsTheServerRefused()
{
    QFETCH(int, command);
    QFETCH(int, answer);
    QFETCH(QString, reason);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket *client = nullptr;
    QByteArray heard;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        client = server.nextPendingConnection();
        connect(client, &QTcpSocket::readyRead, this, [&] {
            heard += client->readAll();
            // IAC WILL COM-PORT-OPTION: agreed. IAC SB 44 cmd value IAC SE:
            // confirmed as asked, but for the one setting this server changes.
            for (;;) {
                const qsizetype will = heard.indexOf("\xff\xfb\x2c");
                const qsizetype sb = heard.indexOf("\xff\xfa\x2c");
                if (will >= 0 && (sb < 0 || will < sb)) {
                    client->write("\xff\xfd\x2c");
                    heard.remove(0, will + 3);
                    continue;
                }
                const qsizetype se = sb < 0 ? -1 : heard.indexOf("\xff\xf0", sb);
                if (se < 0)
                    break;
                const quint8 asked = quint8(heard[sb + 3]);
                QByteArray value = heard.mid(sb + 4, se - sb - 4);
                if (asked == command && value.size() == 1)
                    value = QByteArray(1, char(answer));
                client->write("\xff\xfa\x2c" + QByteArray(1, char(asked + 100)) + value +
                              "\xff\xf0");
                heard.remove(0, se + 2);
            }
        });
    });
    const QString url = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.serverPort());
    verifySendFails(url, reason);
}

void tst_NetworkPort::serverGoneMidDnc_data()
{
    addKinds();
}

void tst_NetworkPort::serverGoneMidDnc()
{
    QFETCH(int, kind);
    // The control runs at the line's pace, so the run lasts long enough to
    // be cut off in the middle.
    hurry();
    QVERIFY(startChain(Kind(kind)));
    const QByteArray document = sampleProgram(100000);
    actOnceCounted(
        4000, [&] { m_server->kill(); }, [&] { run(Operation::Dnc, document); });
    verifyFailure(m_server->url(), QStringLiteral("the connection was lost"));
    QVERIFY(m_status->TotalBytes < document.size());
}

void tst_NetworkPort::closingWaitsForTheServersConfirmation_data()
{
    addColumns<int, bool, bool>({"kind", "dnc", "operatorStops"});
    for (const Kind kind : Kinds) {
        for (const bool dnc : {false, true}) {
            const char *operation = dnc ? "DNC" : "To CNC";
            QTest::addRow("%s, %s, server goes away", kindName(kind), operation)
                << int(kind) << dnc << false;
            QTest::addRow("%s, %s, operator stops", kindName(kind), operation)
                << int(kind) << dnc << true;
        }
    }
}

// The server has taken the whole program and its slow line (1200 baud)
// still carries it when the server goes away or the operator stops: no
// "Transfer Complete" either way. Going away is a failure naming the
// address; a stop ends the run in silence.
void tst_NetworkPort::closingWaitsForTheServersConfirmation()
{
    QFETCH(int, kind);
    QFETCH(bool, dnc);
    QFETCH(bool, operatorStops);
    const QByteArray document = sampleProgram(3200);
    FakeDeviceServer server(kind == int(Kind::Rfc2217), dnc ? document.size() : 0);
    server.atEnd = [&] {
        if (operatorStops)
            m_status->cancel();
        else
            server.goAway();
    };
    // What comes before the program (the probe, the pause before a DNC)
    // runs hurried; the closing, which this is about, on the wall clock.
    hurry();
    server.atData = [this] { m_host->setIdleSpeedUp(1); };
    m_map.setDevice(SimCom, server.url());
    run(dnc ? Operation::Dnc : Operation::ToCnc, document, QStringLiteral("1200"));
    if (operatorStops) {
        // Only the note of where the transfer stopped.
        QCOMPARE(m_host->messages.size(), 1);
        QVERIFY2(m_host->messages[0].icon == MsgIcon::Exclamation,
                 qPrintable(m_host->messages[0].text));
        verifyCleanedUp();
    } else {
        verifyFailure(server.url(), QStringLiteral("went away after taking"));
    }
}

void tst_NetworkPort::stopEndsTheWaitForTheServer()
{
    // An RFC 2217 server that accepts and never answers: the port waits for
    // its agreement. The DNC's status window is up meanwhile; its Cancel
    // ends the wait long before the 5 s limit, and ends the run in silence.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    m_map.setDevice(SimCom, QStringLiteral("rfc2217://127.0.0.1:%1").arg(silent.serverPort()));
    QTimer::singleShot(300, this, [this] { m_status->cancel(); });
    const double start = m_host->now();
    run(Operation::Dnc, sampleProgram(500));
    QVERIFY(m_host->now() - start < 2);
    QVERIFY2(m_host->messages.isEmpty(), qPrintable(m_host->messages.value(0).text));
    verifyCleanedUp();
}

QTEST_GUILESS_MAIN(tst_NetworkPort)
#include "tst_networkport.moc"
