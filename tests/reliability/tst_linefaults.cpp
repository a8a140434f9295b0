#include "link/CncLink.h"
#include "link/Mp32.h"
#include "link/PortMap.h"
#include "link/RunDnc.h"
#include "link/SendToCnc.h"
#include "link/SerialDevice.h"
#include "link/TempFiles.h"
#include "link/TransferStatus.h"
#include "link/UnfinishedTransfers.h"
#include "options/LoopBackTest.h"
#include "receive/ReceiveFromCnc.h"

#include "FakeHost.h"
#include "SimProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLockFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <memory>

// What the line can do to a transfer, against the simulated control: every
// ending, whatever failed, leaves the port closed, no temporary file,
// TransferState 0 and the document as it was, tells the operator what
// failed, and lets the next transfer through.

namespace
{
const QString Complete = QStringLiteral("Transfer Complete");
// Larger than the line's own buffers, so that a fault in the middle of the
// data finds the program still sending.
constexpr int DocumentSize = 200000;
const QString NoContact = QStringLiteral("Could not communicate with the CNC controller.");

enum Op { ToCnc, DncXon, DncXmodem, Receive, LoopBack, Mp32Send, Mp32Upload, Mp32Dnc };

const QList<QPair<Op, const char *>> AllOps{{ToCnc, "to cnc"},
                                            {DncXon, "dnc xon/xoff"},
                                            {DncXmodem, "dnc xmodem"},
                                            {Receive, "from cnc"},
                                            {LoopBack, "loop-back"},
                                            {Mp32Send, "32 mp send"},
                                            {Mp32Upload, "32 mp upload"},
                                            {Mp32Dnc, "32 mp dnc"}};

// How long a 32 MP exchange here waits on a silent control: the program
// waits the same way for 5 seconds as for 30.
constexpr double Mp32Silence = 5;

// Upload data long enough that a fault finds the records still coming.
const QString &longPunchDir()
{
    static QTemporaryDir dir;
    static bool written = false;
    if (!written) {
        QFile f(dir.path() + QStringLiteral("/1.txt"));
        if (f.open(QIODevice::WriteOnly))
            for (int t = 1; t <= 3000; ++t)
                f.write("T" + QByteArray::number(t) + " D" + QByteArray::number(t % 50) + " L" +
                        QByteArray::number(100 + t % 77) + "\n");
        written = true;
    }
    static const QString path = dir.path();
    return path;
}

// The simulated control for the operation: the RS-422 one for 32 MP mode.
QStringList controlFor(int op, const QStringList &args)
{
    if (op == Mp32Upload)
        return QStringList{"--rs422", "--punch-dir", longPunchDir()} + args;
    return op == Mp32Send || op == Mp32Dnc ? QStringList{"--rs422"} + args : args;
}

QByteArray sample(int size)
{
    QByteArray out;
    for (int line = 1; out.size() < size; ++line)
        out += "N" + QByteArray::number(line) + " G01 X" + QByteArray::number(line % 97) + "\r\n";
    return out.left(size);
}

class BufferDocument : public ReceiveDocument
{
public:
    void newDocument() override { text.clear(); }
    qsizetype length() const override { return text.size(); }
    void append(const QByteArray &more) override { text += more; }
    void keepLast(qsizetype count) override { text = text.right(count); }
    bool loadFile(const QString &path, QString *error) override
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = f.errorString();
            return false;
        }
        text = f.readAll();
        return true;
    }
    QByteArray text;
};

// The CNC port with the operator's hand on it, for moments of the exchange
// no timer can hit: every call goes to the real port, and the stop is given
// as soon as what the program has read and what waits for it meet the
// condition. `holdWhile` shows the waiting bytes later than they came, as a
// slower line would. What the program hands to the port after the stop is
// kept.
class HandOnPort : public SerialPort
{
public:
    using Moment = std::function<bool(const QByteArray &read, int waiting)>;

    explicit HandOnPort(SerialPort &real) : m_real(real)
    {
        connect(&real, &SerialPort::activity, this, &SerialPort::activity);
    }

    Moment stopWhen;
    Moment holdWhile;
    std::function<void()> stop;
    bool stopped = false;
    QByteArray afterStop;

    void setCommPort(int port) override { m_real.setCommPort(port); }
    int commPort() const override { return m_real.commPort(); }
    void setSettings(const QString &s) override { m_real.setSettings(s); }
    QString settings() const override { return m_real.settings(); }
    void setHandshaking(int mode) override { m_real.setHandshaking(mode); }
    int handshaking() const override { return m_real.handshaking(); }
    void setPortOpen(bool open) override { m_real.setPortOpen(open); }
    bool portOpen() const override { return m_real.portOpen(); }
    void setInputLen(int length) override { m_real.setInputLen(length); }
    int inputLen() const override { return m_real.inputLen(); }
    QByteArray input() override
    {
        const QByteArray got = inBufferCount() > 0 ? m_real.input() : QByteArray();
        m_read += got;
        look();
        return got;
    }
    void output(const QByteArray &data) override
    {
        if (stopped)
            afterStop += data;
        m_real.output(data);
    }
    int inBufferCount() override
    {
        const int waiting = m_real.inBufferCount();
        if (holdWhile && holdWhile(m_read, waiting))
            return 0;
        look();
        return waiting;
    }
    void setInBufferCount(int count) override { m_real.setInBufferCount(count); }
    int outBufferCount() override { return m_real.outBufferCount(); }
    void setOutBufferCount(int count) override { m_real.setOutBufferCount(count); }
    QString deviceName() const override { return m_real.deviceName(); }

private:
    void look()
    {
        if (stopped || !stopWhen || !m_real.portOpen() || !stopWhen(m_read, m_real.inBufferCount()))
            return;
        stopped = true;
        stop();
    }

    SerialPort &m_real;
    QByteArray m_read;
};

// Another program holding the port: this test program started again with
// "--hold-port PATH". It keeps the port open until its standard input ends.
int holdPort(const char *path)
{
    // For a device that does not exist, only the lock file other programs
    // keep for it.
    QLockFile lock(QStringLiteral("/var/lock/LCK..") +
                   QFileInfo(QString::fromLocal8Bit(path)).fileName());
    if (!QFileInfo::exists(QString::fromLocal8Bit(path))) {
        if (!lock.tryLock()) {
            std::printf("failed: no lock\n");
            return 1;
        }
        std::printf("held\n");
        std::fflush(stdout);
        char buf[64];
        while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
        }
        return 0;
    }
    QSerialPort port;
    port.setPortName(QString::fromLocal8Bit(path));
    if (!port.open(QIODevice::ReadWrite)) {
        std::printf("failed: %s\n", qPrintable(port.errorString()));
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char buf[64];
    while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
    }
    return 0;
}
} // namespace

class tst_LineFaults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void portFaults_data();
    void portFaults();
    void controlSilentOrGarbled_data();
    void controlSilentOrGarbled();
    void garbageInTheExchange_data();
    void garbageInTheExchange();
    void dncLineFaults_data();
    void dncLineFaults();
    void cancelInEveryPhase_data();
    void cancelInEveryPhase();
    void endlessFlood_data();
    void endlessFlood();

private:
    bool startSim(const QStringList &args);
    // Runs the operation to its end; the host records its messages.
    void run(Op op);
    void verifyPromises();
    void verifyNextTransferWorks();
    // What the operator reads when a stop leaves the control part of the
    // program, from the counts the status window holds.
    QString stoppedReport() const;

    std::unique_ptr<FakeHost> m_host;
    std::unique_ptr<SimProcess> m_sim;
    PortMap m_map;
    std::unique_ptr<SerialDevice> m_port;
    std::unique_ptr<TransferStatus> m_status;
    std::unique_ptr<TempFiles> m_temp;
    qint16 m_state = 0;
    std::unique_ptr<CncLink> m_link;
    QByteArray m_document;
    QByteArray m_original; // what the document must still hold afterwards
    BufferDocument m_received;
    std::unique_ptr<LoopBackTest> m_loop;
    int m_echoes = 0;
};

void tst_LineFaults::init()
{
    m_host = std::make_unique<FakeHost>();
    m_sim = std::make_unique<SimProcess>();
    m_port = std::make_unique<SerialDevice>(&m_map);
    m_host->watch(m_port.get(), SIGNAL(activity()));
    m_status = std::make_unique<TransferStatus>([this] { return m_host->now(); });
    m_temp = std::make_unique<TempFiles>(QStringLiteral("NCOrvex"));
    m_state = 0;
    m_link.reset(new CncLink{*m_port, *m_host, *m_status, m_state, *m_temp});
    m_document = m_original = sample(DocumentSize);
    m_received = BufferDocument();
    m_loop = std::make_unique<LoopBackTest>(*m_port, *m_host);
    m_echoes = 0;
    m_loop->showReceived = [this](const QByteArray &) { ++m_echoes; };
}

void tst_LineFaults::cleanup()
{
    m_loop.reset();
    m_link.reset();
    m_port.reset();
    if (m_sim && m_sim->isRunning())
        m_sim->stop();
    m_sim.reset();
    m_temp.reset();
    m_status.reset();
    m_host.reset();
}

bool tst_LineFaults::startSim(const QStringList &args)
{
    if (!m_sim->start(args)) {
        qWarning() << m_sim->errorString();
        return false;
    }
    m_map.setDevice(2, m_sim->portPath());
    return true;
}

void tst_LineFaults::run(Op op)
{
    const QByteArray document = m_document;
    const SaveDocument save = [document](const QString &path, QString *) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(document) == document.size();
    };
    switch (op) {
    case ToCnc: {
        SendSettings s;
        s.COM = 2;
        s.Baud = QStringLiteral("19200");
        SendToCnc(*m_link, s, save);
        break;
    }
    case DncXon:
    case DncXmodem: {
        DncSettings s;
        s.COM = 2;
        s.Baud = QStringLiteral("19200");
        s.prepDisabled = true;
        s.DNCProtocol = op == DncXmodem ? 1 : 0;
        RunDnc(*m_link, s, save);
        break;
    }
    case Receive: {
        ReceiveSettings s;
        s.COM = 2;
        s.Baud = QStringLiteral("19200");
        s.PUOption = 1;
        s.silenceSeconds = 1;
        ReceiveFromCnc(*m_link, s, m_received);
        break;
    }
    case Mp32Send: {
        SendSettings s;
        s.COM = 2;
        s.Baud = QStringLiteral("38400");
        s.RS422 = true;
        // As To CNC does before it hands over to 32 MP mode.
        m_port->setCommPort(s.COM);
        SendToCnc32MP(*m_link, s, save, 1);
        break;
    }
    case Mp32Upload: {
        ReceiveSettings s;
        s.COM = 2;
        s.Baud = QStringLiteral("38400");
        s.RS422 = true;
        s.PUOption = 1;
        s.silenceSeconds = Mp32Silence;
        ReceiveFromCnc(*m_link, s, m_received);
        break;
    }
    case Mp32Dnc: {
        DncSettings s;
        s.COM = 2;
        s.Baud = QStringLiteral("38400");
        s.RS422 = true;
        DncHooks hooks;
        hooks.Start32MPDnc = [&s](CncLink &l) { return Start32MPDnc(l, s, Mp32Silence); };
        RunDnc(*m_link, s, save, hooks);
        break;
    }
    case LoopBack:
        m_loop->run(LoopBackTest::Way::ThroughControl, 2, QStringLiteral("19200"));
        break;
    }
}

void tst_LineFaults::verifyPromises()
{
    QCOMPARE(m_state, qint16(0));
    QVERIFY(!m_port->portOpen());
    QVERIFY(!m_status->isVisible());
    QVERIFY(!m_loop->isRunning());
    const QStringList left = QDir(m_temp->folder()).entryList(QDir::Files | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
    QCOMPARE(m_document, m_original);
}

// The same objects, a fresh control: a short To CNC goes through whole.
QString tst_LineFaults::stoppedReport() const
{
    const qint64 length = m_status->FileLength;
    return CancelledTransferText(
        length > 0 ? qMin<qint64>(m_status->TotalBytes, length) : m_status->TotalBytes, length);
}

void tst_LineFaults::verifyNextTransferWorks()
{
    if (m_sim->isRunning())
        QVERIFY(m_sim->stop());
    m_sim = std::make_unique<SimProcess>();
    QVERIFY(startSim({"--rate", "0"}));
    m_host->messages.clear();
    // As the main window does for each operation: a new one begins here.
    m_link.reset(new CncLink{*m_port, *m_host, *m_status, m_state, *m_temp});
    m_document = "N1 G0 X1\r\nN2 M30\r\n";
    run(ToCnc);
    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages[0].text, Complete);
    QCOMPARE(m_state, qint16(0));
    QVERIFY(!m_port->portOpen());
    QVERIFY(m_sim->stop());
    QVERIFY(m_sim->capture().startsWith(m_document));
}

// The port is missing, held by another program, or vanishes
// in the middle (the control's end of the pseudo-terminal closes).
void tst_LineFaults::portFaults_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");

    for (const auto &op : AllOps) {
        QTest::addRow("%s, port missing", op.second) << int(op.first) << "missing"
                                                     << "no such device";
        QTest::addRow("%s, port missing, its lock file held", op.second)
            << int(op.first) << "missing-locked"
            << "no such device";
        QTest::addRow("%s, port held by another program", op.second) << int(op.first) << "busy"
                                                                     << "in use by another program";
        QTest::addRow("%s, port vanishes", op.second) << int(op.first) << "vanish"
                                                      << "connection was lost";
    }
}

void tst_LineFaults::portFaults()
{
    QFETCH(int, op);
    QFETCH(QString, fault);
    QFETCH(QString, reason);

    // Paced, so that the operation is still in its data when the line goes.
    QVERIFY(startSim(controlFor(op, {"--rate", "1000"})));
    QString device = m_sim->portPath();
    QProcess holder;
    if (fault.startsWith(QLatin1String("missing"))) {
        device = QStringLiteral("/dev/ttyNCOrvexMissing7");
        m_map.setDevice(2, device);
    }
    if (fault == QLatin1String("busy") || fault == QLatin1String("missing-locked")) {
        holder.start(QCoreApplication::applicationFilePath(), {"--hold-port", device});
        QVERIFY(holder.waitForStarted());
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
    }
    QTimer pullThePlug;
    pullThePlug.setInterval(5);
    connect(&pullThePlug, &QTimer::timeout, this, [&] {
        const bool under =
            m_status->TotalBytes >= 2000 || m_received.length() >= 200 || m_echoes >= 30;
        if (fault == QLatin1String("vanish") && under && m_sim->isRunning())
            m_sim->stop();
    });
    pullThePlug.start();
    run(Op(op));
    pullThePlug.stop();
    if (holder.state() != QProcess::NotRunning) {
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
    }

    QCOMPARE(m_host->messages.size(), 1);
    const QString text = m_host->messages[0].text;
    QVERIFY2(text.contains(device) && text.contains(reason), qPrintable(text));
    QCOMPARE(m_host->messages[0].icon, MsgIcon::Critical);
    verifyPromises();
    verifyNextTransferWorks();
}

// The control silent at the first wait, or garbage where the probe's echo
// belongs: random bytes, a flood of XOFF, a flood of NUL. The
// floods are bounded so that they end even if nothing stops them.
void tst_LineFaults::controlSilentOrGarbled_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // The wall clock, for the rows that prove a timeout of the program as it
    // runs; the others wait it out on a clock that hurries while nothing
    // comes.
    QTest::addColumn<bool>("realClock");

    const QString loopTimeout = QStringLiteral("Loop Test Timeout Failure after  0 characters");
    QTest::newRow("to cnc, silent") << int(ToCnc) << QStringList{"--silent"} << NoContact << true;
    QTest::newRow("dnc xon/xoff, silent")
        << int(DncXon) << QStringList{"--silent"} << NoContact << false;
    QTest::newRow("dnc xmodem, silent")
        << int(DncXmodem) << QStringList{"--silent"} << NoContact << false;
    QTest::newRow("from cnc, silent")
        << int(Receive) << QStringList{"--silent"} << NoContact << false;
    QTest::newRow("loop-back, silent")
        << int(LoopBack) << QStringList{"--silent"} << loopTimeout << true;
    // A 32 MP control that never gives the DLE back is waited for until the
    // operator cancels (the "probe" rows of cancelInEveryPhase); one that
    // falls silent once the exchange has begun is reported.
    QTest::newRow("32 mp send, silent after the start frame")
        << int(Mp32Send) << QStringList{"--stop-reading-on", "mp32: download start"}
        << "The CNC controller stopped answering." << true;
    QTest::newRow("32 mp upload, silent after the request")
        << int(Mp32Upload) << QStringList{"--stop-reading-on", "mp32: upload request"}
        << "The CNC controller stopped answering." << false;
    // Every record came; the answer to the end request never does: the
    // upload is complete all the same.
    QTest::newRow("32 mp upload, silent after the last record")
        << int(Mp32Upload) << QStringList{"--stop-reading-on", "mp32: upload records done"}
        << Complete << false;

    const QString random = QStringLiteral("\\x8f\\x02Zq\\xff\\x13\\x11\\x00A\\xa7\\x1bA");
    QString xoffs, nuls;
    for (int i = 0; i < 2000; ++i) {
        xoffs += QStringLiteral("\\x13");
        nuls += QStringLiteral("\\x00");
    }
    const QList<QPair<Op, const char *>> ops{
        {ToCnc, "to cnc"}, {DncXon, "dnc xon/xoff"}, {DncXmodem, "dnc xmodem"}};
    for (const auto &op : ops) {
        QTest::addRow("%s, random bytes at the probe", op.second)
            << int(op.first) << QStringList{"--reply", random} << NoContact << false;
        QTest::addRow("%s, a flood of XOFF at the probe", op.second)
            << int(op.first) << QStringList{"--reply", xoffs} << NoContact
            << (op.first == ToCnc); // the 30 s wait for "BYE" behind XOFF
        QTest::addRow("%s, a flood of NUL at the probe", op.second)
            << int(op.first) << QStringList{"--reply", nuls} << NoContact << false;
    }
}

void tst_LineFaults::controlSilentOrGarbled()
{
    QFETCH(int, op);
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QFETCH(bool, realClock);

    if (!realClock)
        m_host->setIdleSpeedUp(10);
    QVERIFY(startSim(controlFor(op, args)));
    run(Op(op));

    QCOMPARE(m_host->messages.size(), 1);
    QVERIFY2(m_host->messages[0].text.startsWith(message), qPrintable(m_host->messages[0].text));
    verifyPromises();
    // Nothing of the program went to a control that did not answer.
    QVERIFY(m_sim->stop());
    QCOMPARE(m_sim->countLines(QStringLiteral("command: TA")), 0);
    QCOMPARE(m_sim->countLines(QStringLiteral("command: DNC")), 0);
    // The next transfer talks to a control that answers: the wall clock.
    m_host->setIdleSpeedUp(1);
    verifyNextTransferWorks();
}

// Garbage before every answer of the exchange: random bytes, a flood of XOFF,
// a flood of NUL ahead of each Xmodem ACK, each 32 MP answer and record, and
// each line of a text upload. Where the protocol lets the program skip them
// the transfer goes through whole; the 32 MP upload reads its records by
// their length byte, so there garbage may end it, with a message.
void tst_LineFaults::garbageInTheExchange_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("noise");

    QString xoffs, nuls;
    for (int i = 0; i < 500; ++i) {
        xoffs += QStringLiteral("\\x13");
        nuls += QStringLiteral("\\x00");
    }
    const QList<QPair<QString, const char *>> kinds{
        {QStringLiteral("\\x8f\\x02Zq\\xff\\x13\\x11\\x00A\\xa7\\x1bA"), "random bytes"},
        {xoffs, "a flood of XOFF"},
        {nuls, "a flood of NUL"}};
    for (Op op : {DncXmodem, Mp32Dnc, Mp32Send, Receive, Mp32Upload})
        for (const auto &kind : kinds)
            QTest::addRow("%s, %s", AllOps[op].second, kind.second) << int(op) << kind.first;
}

void tst_LineFaults::garbageInTheExchange()
{
    QFETCH(int, op);
    QFETCH(QString, noise);

    m_document = sample(4000);
    m_document.truncate(m_document.lastIndexOf("\r\n") + 2);
    m_original = m_document;
    QStringList args{"--rate", "0", "--noise", noise};
    if (op == Receive)
        args << "--punch-dir" << longPunchDir();
    QVERIFY(startSim(controlFor(op, args)));
    run(Op(op));

    QCOMPARE(m_host->messages.size(), 1);
    const QString text = m_host->messages[0].text;
    verifyPromises();
    QVERIFY(m_sim->stop());
    if (Op(op) == Mp32Upload) {
        QVERIFY2(text == Complete || text.startsWith(QStringLiteral("The CNC controller")),
                 qPrintable(text));
    } else {
        QCOMPARE(text, Complete);
        if (Op(op) == Receive) {
            QFile data(longPunchDir() + QStringLiteral("/1.txt"));
            QVERIFY(data.open(QIODevice::ReadOnly));
            qsizetype at = 0;
            for (const QByteArray &line : data.readAll().split('\n')) {
                at = m_received.text.indexOf(line, at);
                QVERIFY2(at >= 0, line.constData());
            }
        } else {
            QCOMPARE(m_sim->capture().left(m_document.size()), m_document);
        }
    }
    verifyNextTransferWorks();
}

// The control cancels an Xmodem run; every block is refused
// until the operator cancels; the control holds XOFF for a long time. The
// long spans are a few seconds here: the program waits the same way for 3
// seconds as for 60.
void tst_LineFaults::dncLineFaults_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("operatorCancels");
    QTest::addColumn<bool>("completes");

    for (Op op : {DncXmodem, Mp32Dnc}) {
        const char *name = AllOps[op].second;
        QTest::addRow("%s, CAN from the control at block 20", name)
            << int(op) << QStringList{"--rate", "0", "--cancel-after", "20"} << false << false;
        QTest::addRow("%s, NAK on every block, the operator cancels", name)
            << int(op) << QStringList{"--rate", "0", "--nak-for", "60"} << true << false;
        QTest::addRow("%s, NAK on every block for 3 s, then the run goes on", name)
            << int(op) << QStringList{"--rate", "0", "--nak-for", "3"} << false << true;
    }
    QTest::newRow("to cnc, XOFF held 3 s, then XON")
        << int(ToCnc) << QStringList{"--rate", "0", "--hold-xoff-at", "5000", "3"} << false << true;
    QTest::newRow("dnc xon/xoff, XOFF held 3 s, then XON")
        << int(DncXon) << QStringList{"--rate", "0", "--hold-xoff-at", "5000", "3"} << false
        << true;
}

void tst_LineFaults::dncLineFaults()
{
    QFETCH(int, op);
    QFETCH(QStringList, args);
    QFETCH(bool, operatorCancels);
    QFETCH(bool, completes);

    QVERIFY(startSim(controlFor(op, args)));
    QElapsedTimer sinceCancel;
    QTimer operatorHand;
    operatorHand.setInterval(5);
    connect(&operatorHand, &QTimer::timeout, this, [&] {
        if (operatorCancels && !sinceCancel.isValid() &&
            m_sim->countLines(QStringLiteral("refused noise")) >= 5) {
            sinceCancel.start();
            m_status->cancel();
        }
    });
    operatorHand.start();
    run(Op(op));
    operatorHand.stop();

    if (completes) {
        QCOMPARE(m_host->messages.size(), 1);
        QCOMPARE(m_host->messages[0].text, Complete);
    } else if (operatorCancels) {
        // The control was told to start: it may wait for the rest.
        QCOMPARE(m_host->messages.size(), 1);
        QCOMPARE(m_host->messages[0].text, stoppedReport());
    } else {
        // The control's own operator ended the run there: no message.
        QVERIFY2(m_host->messages.isEmpty(), qPrintable(m_host->messages.value(0).text));
    }
    if (operatorCancels) {
        QVERIFY(sinceCancel.isValid());
        // "At once" against a 60 s refusal: well before the control relents.
        QVERIFY2(sinceCancel.elapsed() < 10000, qPrintable(QString::number(sinceCancel.elapsed())));
    }
    verifyPromises();
    QVERIFY(m_sim->waitForLine(QStringLiteral("dnc end:")) ||
            m_sim->waitForLine(QStringLiteral("command: BYE")));
    QVERIFY(m_sim->stop());
    const QByteArray stored = m_sim->capture();
    if (completes)
        QCOMPARE(stored.left(m_document.size()), m_document);
    else
        QVERIFY(m_document.startsWith(stored.left(m_document.size())) &&
                stored.size() < m_document.size());
    verifyNextTransferWorks();
}

// The operator's Cancel in the probe, in the data, while the end of the
// program waits to leave (drain) and while "BYE" does (close). It ends the
// operation with no message but how far the program got, and nothing of the
// program goes out after it.
// For the last two the control stops reading at the point named, so the
// line is full and the program's bytes stay queued in the port.
void tst_LineFaults::cancelInEveryPhase_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("phase");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("size");
    // Bytes the control got into the line after it stopped reading.
    QTest::addColumn<int>("unread");

    for (const auto &op : AllOps) {
        QTest::addRow("%s, probe", op.second)
            << int(op.first) << "probe" << QStringList{"--reply", ""} << DocumentSize << -1;
        QTest::addRow("%s, data", op.second)
            << int(op.first) << "data" << QStringList{"--rate", "1000"} << DocumentSize << -1;
    }
    // Less than the port's queue limit, so the whole program is handed over
    // before the first byte could leave; the command's LF is never read.
    QTest::newRow("dnc xon/xoff, drain")
        << int(DncXon) << "drain" << QStringList{"--stop-reading-on", "command: DNC"} << 600 << 1;
    // The last of ten blocks waits for the line.
    for (Op op : {DncXmodem, Mp32Dnc})
        QTest::addRow("%s, drain", AllOps[op].second)
            << int(op) << "drain" << QStringList{"--stop-reading-on", "xmodem: block=9 "} << 1280
            << 0;
    QTest::newRow("32 mp upload, drain")
        << int(Mp32Upload) << "drain"
        << QStringList{"--stop-reading-on", "mp32: upload records done"} << DocumentSize << 0;
    // "A", "@" CR and "PU,1" CR LF are read; "BYE" is not.
    QTest::newRow("from cnc, close")
        << int(Receive) << "close" << QStringList{"--stop-reading-after", "9"} << DocumentSize << 0;
    QTest::newRow("32 mp send, close")
        << int(Mp32Send) << "close" << QStringList{"--stop-reading-on", "mp32: download end"}
        << 4000 << 0;
    QTest::newRow("32 mp upload, close")
        << int(Mp32Upload) << "close" << QStringList{"--stop-reading-on", "mp32: upload end"}
        << DocumentSize << 0;
    // The end of the synchronisation: the stop comes with the DC2, or while
    // the line's chatter behind it is flushed away.
    for (Op op : {Mp32Send, Mp32Dnc}) {
        QTest::addRow("%s, stop with the DC2", AllOps[op].second)
            << int(op) << "dc2" << QStringList{} << DocumentSize << -1;
        QTest::addRow("%s, stop in the flush after the DC2", AllOps[op].second)
            << int(op) << "flush" << QStringList{"--flood", "67", "5"} << DocumentSize << -1;
    }
}

void tst_LineFaults::cancelInEveryPhase()
{
    QFETCH(int, op);
    QFETCH(QString, phase);
    QFETCH(QStringList, args);
    QFETCH(int, size);
    QFETCH(int, unread);

    m_document = m_original = sample(size);
    QVERIFY(startSim(controlFor(op, args)));
    bool asked = false;
    qint32 countedAtCancel = -1;
    const bool syncEnd = phase == QLatin1String("dc2") || phase == QLatin1String("flush");
    HandOnPort hand(*m_port);
    if (syncEnd) {
        const char dle = Mp32::DLE, dc2 = Mp32::DC2;
        if (phase == QLatin1String("dc2")) {
            // The DLE came back and the DC2 waits: the stop came with it.
            hand.stopWhen = [dle](const QByteArray &read, int waiting) {
                return read.endsWith(dle) && waiting > 0;
            };
        } else {
            // The DC2 only shows with chatter behind it, and the stop comes
            // as the program reads that chatter away.
            hand.holdWhile = [dle](const QByteArray &read, int waiting) {
                return read.endsWith(dle) && waiting < 2;
            };
            hand.stopWhen = [dc2](const QByteArray &read, int) {
                const qsizetype at = read.indexOf(dc2);
                return at >= 0 && read.size() > at + 1;
            };
        }
        hand.stop = [&] {
            asked = true;
            m_status->cancel();
        };
        m_link.reset(new CncLink{hand, *m_host, *m_status, m_state, *m_temp});
    }
    QTimer operatorHand;
    operatorHand.setInterval(5);
    connect(&operatorHand, &QTimer::timeout, this, [&] {
        if (asked || syncEnd)
            return;
        bool now = false;
        if (phase == QLatin1String("probe")) {
            now = m_port->portOpen();
        } else if (phase == QLatin1String("data")) {
            now = m_status->TotalBytes >= 2000 || m_received.length() >= 200 || m_echoes >= 30;
        } else {
            // Stuck behind the full line; the status window still shows
            // while the program drains, no longer once it says "BYE".
            now = m_port->portOpen() && m_sim->countLines(QStringLiteral("stop reading:")) > 0 &&
                  m_port->outBufferCount() > 0 &&
                  m_status->isVisible() == (phase == QLatin1String("drain"));
            if (now && Op(op) == DncXon)
                now = m_status->TotalBytes >= m_status->FileLength;
        }
        if (!now)
            return;
        asked = true;
        countedAtCancel = m_status->TotalBytes;
        if (Op(op) == LoopBack)
            m_loop->stop();
        else
            m_status->cancel();
    });
    operatorHand.start();
    run(Op(op));
    operatorHand.stop();

    QVERIFY2(asked, qPrintable(m_sim->lines().join('\n')));
    // Nothing at all was handed to the port after the stop.
    QVERIFY2(hand.afterStop.isEmpty(), hand.afterStop.toHex(' ').constData());
    // Once the control was told to take the program and before it had all
    // of it, a stop says how far it got.
    const bool leftWaiting = phase != QLatin1String("probe") && !syncEnd && Op(op) != Receive &&
                             Op(op) != Mp32Upload && Op(op) != LoopBack &&
                             !(Op(op) == Mp32Send && phase == QLatin1String("close"));
    const QString report = stoppedReport();
    int reports = 0;
    for (const FakeHost::Message &m : m_host->messages) {
        reports += m.text == report;
        QVERIFY2(m.text.startsWith(QStringLiteral("Loop Test")) ||
                     m.text.startsWith(QStringLiteral("The CNC controller")) || m.text == report,
                 qPrintable(m.text));
    }
    QCOMPARE(reports, leftWaiting ? 1 : 0);
    if (unread >= 0 || syncEnd)
        QCOMPARE(m_host->messages.size(), reports);
    verifyPromises();
    QVERIFY(m_sim->stop());
    if (syncEnd) {
        QCOMPARE(m_sim->countLines(QStringLiteral("mp32: synchronised")), 1);
        // Neither the start frame nor the DNC parameter frame came.
        QCOMPARE(m_sim->countLines(QStringLiteral("mp32: download start")), 0);
        QCOMPARE(m_sim->countLines(QStringLiteral("mp32: dnc")), 0);
        QCOMPARE(m_sim->countLines(QStringLiteral("mp32: frame refused")), 0);
    }
    if (Op(op) == ToCnc || Op(op) == DncXon) {
        // At most what was counted when the Cancel came reached the control.
        QVERIFY(m_document.startsWith(m_sim->capture()));
        QVERIFY(m_sim->capture().size() <= qMax(countedAtCancel, 0));
        QCOMPARE(m_sim->countLines(QStringLiteral("command: BYE")), 0);
    }
    // What was queued when the Cancel came never got into the line.
    if (unread >= 0)
        QCOMPARE(m_sim->line(QStringLiteral("unread:")),
                 QStringLiteral("unread: bytes=%1").arg(unread));
    verifyNextTransferWorks();
}

// A line that chatters without end once the 32 MP control is synchronised:
// the flush of unread input that follows is bounded, and the operator's
// Cancel in the middle of it ends the run at once.
void tst_LineFaults::endlessFlood_data()
{
    QTest::addColumn<int>("op");
    for (Op op : {Mp32Send, Mp32Upload, Mp32Dnc})
        QTest::addRow("%s", AllOps[op].second) << int(op);
}

void tst_LineFaults::endlessFlood()
{
    QFETCH(int, op);
    const int floodSeconds = 60;
    QVERIFY(startSim(controlFor(op, {"--flood", "67", QString::number(floodSeconds)})));
    QElapsedTimer sinceFlood, sinceCancel;
    QTimer operatorHand;
    operatorHand.setInterval(5);
    connect(&operatorHand, &QTimer::timeout, this, [&] {
        if (!sinceFlood.isValid() && m_sim->countLines(QStringLiteral("flood:")) > 0)
            sinceFlood.start();
        if (!sinceCancel.isValid() && sinceFlood.isValid() && sinceFlood.elapsed() > 500) {
            sinceCancel.start();
            m_status->cancel();
        }
    });
    operatorHand.start();
    run(Op(op));
    operatorHand.stop();

    QVERIFY(sinceCancel.isValid());
    // Long before the line falls quiet by itself.
    QVERIFY2(sinceCancel.elapsed() < 10000, qPrintable(QString::number(sinceCancel.elapsed())));
    // A send whose start frame had gone out says how far it got; nothing
    // else is shown.
    for (const FakeHost::Message &m : m_host->messages)
        QVERIFY2(Op(op) != Mp32Upload &&
                     m.text.startsWith(QLatin1String("Transfer cancelled after 0 of")),
                 qPrintable(m.text));
    verifyPromises();
    QVERIFY(m_sim->stop());
    QCOMPARE(m_sim->capture(), QByteArray());
    verifyNextTransferWorks();
}

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--hold-port") == 0)
        return holdPort(argv[2]);
    QCoreApplication app(argc, argv);
    tst_LineFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_linefaults.moc"
