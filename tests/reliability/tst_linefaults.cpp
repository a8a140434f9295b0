#include "link/Mp32.h"
#include "link/RunDnc.h"
#include "link/SendToCnc.h"
#include "options/LoopBackTest.h"
#include "receive/ReceiveFromCnc.h"

#include "FakeDocument.h"
#include "LinkFixture.h"
#include "TestTables.h"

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

// The program's clock runs faster while the line is quiet, so that a row
// waiting out one of the program's pauses or timeouts costs a fraction of
// it; an answer that comes is still seen in real time. How much faster is
// bounded by how late an answer may come on a loaded machine: against a
// control that answers, the probe's second still leaves a third of a second.
// Against one that stays silent or garbled there is nothing to wait for but
// the timeouts (the probe, a silence, the bounded drain of "BYE" behind
// XOFF). The rows that prove a timeout as it runs keep the wall clock.
constexpr double AnsweringControlClock = 4;
constexpr double SilentControlClock = 10;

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

// The settings every operation here starts from: the simulated control's
// port at `baud`.
template <typename Settings> Settings onSim(const char *baud)
{
    Settings s;
    s.COM = LinkFixture::SimCom;
    s.Baud = QString::fromLatin1(baud);
    return s;
}

// What a garbled line sends, in the simulator's escapes; the floods are
// `floodLength` bytes long.
struct Noise {
    QString bytes;
    const char *name;
};
QList<Noise> noises(int floodLength)
{
    return {{QStringLiteral("\\x8f\\x02Zq\\xff\\x13\\x11\\x00A\\xa7\\x1bA"), "random bytes"},
            {QStringLiteral("\\x13").repeated(floodLength), "a flood of XOFF"},
            {QStringLiteral("\\x00").repeated(floodLength), "a flood of NUL"}};
}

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
    void sendQueued() override { m_real.sendQueued(); }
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
    const QString device = QString::fromLocal8Bit(path);
    // For a device that does not exist, only the lock file other programs
    // keep for it.
    QLockFile lock(QStringLiteral("/var/lock/LCK..") + QFileInfo(device).fileName());
    QSerialPort port;
    if (!QFileInfo::exists(device)) {
        if (!lock.tryLock()) {
            std::printf("failed: no lock\n");
            return 1;
        }
    } else {
        port.setPortName(device);
        if (!port.open(QIODevice::ReadWrite)) {
            std::printf("failed: %s\n", qPrintable(port.errorString()));
            return 1;
        }
    }
    std::printf("held\n");
    std::fflush(stdout);
    char buf[64];
    while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
    }
    return 0;
}
} // namespace

class tst_LineFaults : public QObject, private LinkFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Each long table is split over two functions by the kind of its rows,
    // so that they run side by side as tests of their own.
    void portFaults_data() { portFaultRows({"missing", "missing-locked", "busy"}); }
    void portFaults() { portFault(); }
    void portVanishes_data() { portFaultRows({"vanish"}); }
    void portVanishes() { portFault(); }
    void controlSilent_data();
    void controlSilent() { silentOrGarbledControl(); }
    void garbageAtTheProbe_data();
    void garbageAtTheProbe() { silentOrGarbledControl(); }
    void garbageWhileSending_data() { garbageRows({DncXmodem, Mp32Dnc, Mp32Send}); }
    void garbageWhileSending() { garbageInTheExchange(); }
    void garbageWhileReceiving_data() { garbageRows({Receive, Mp32Upload}); }
    void garbageWhileReceiving() { garbageInTheExchange(); }
    void dncLineFaults_data();
    void dncLineFaults();
    void cancelInProbeOrData_data();
    void cancelInProbeOrData() { cancelInPhase(); }
    void cancelAtPhaseEnds_data();
    void cancelAtPhaseEnds() { cancelInPhase(); }
    void endlessFlood_data();
    void endlessFlood();

private:
    // The tables and test bodies the functions above share.
    static void portFaultRows(const QStringList &faults);
    void portFault();
    static void silentOrGarbledColumns();
    void silentOrGarbledControl();
    static void garbageRows(std::initializer_list<Op> ops);
    void garbageInTheExchange();
    static void cancelColumns();
    void cancelInPhase();

    // The program's clock for a row of `op` against a control that answers.
    void setClockFor(Op op);
    // Runs the operation to its end; the host records its messages.
    void run(Op op);
    // Far enough into the data that the line is surely in use.
    bool wellUnderWay() const;
    void verifyPromises();
    void verifyNextTransferWorks();
    // What the operator reads when a stop leaves the control part of the
    // program, from the counts the status window holds.
    QString stoppedReport() const;

    QByteArray m_document;
    QByteArray m_original; // what the document must still hold afterwards
    FakeDocument m_received;
    std::unique_ptr<LoopBackTest> m_loop;
    int m_echoes = 0;
};

void tst_LineFaults::init()
{
    setUpLink();
    m_document = m_original = sampleProgram(DocumentSize);
    m_received = FakeDocument();
    m_loop = std::make_unique<LoopBackTest>(*m_port, *m_host);
    m_echoes = 0;
    m_loop->showReceived = [this](const QByteArray &) { ++m_echoes; };
}

void tst_LineFaults::cleanup()
{
    m_loop.reset();
    tearDownLink();
}

void tst_LineFaults::run(Op op)
{
    const QByteArray document = m_document;
    const SaveDocument save = [document](const QString &path, QString *) {
        return writeFile(path, document);
    };
    switch (op) {
    case ToCnc:
        SendToCnc(*m_link, onSim<SendSettings>("19200"), save);
        break;
    case DncXon:
    case DncXmodem: {
        auto s = onSim<DncSettings>("19200");
        s.prepDisabled = true;
        s.DNCProtocol = op == DncXmodem ? 1 : 0;
        RunDnc(*m_link, s, save);
        break;
    }
    case Receive: {
        auto s = onSim<ReceiveSettings>("19200");
        s.PUOption = 1;
        s.silenceSeconds = 1;
        ReceiveFromCnc(*m_link, s, m_received);
        break;
    }
    case Mp32Send: {
        auto s = onSim<SendSettings>("38400");
        s.RS422 = true;
        // As To CNC does before it hands over to 32 MP mode.
        m_port->setCommPort(s.COM);
        SendToCnc32MP(*m_link, s, save, Mp32Silence);
        break;
    }
    case Mp32Upload: {
        auto s = onSim<ReceiveSettings>("38400");
        s.RS422 = true;
        s.PUOption = 1;
        s.silenceSeconds = Mp32Silence;
        ReceiveFromCnc(*m_link, s, m_received);
        break;
    }
    case Mp32Dnc: {
        auto s = onSim<DncSettings>("38400");
        s.RS422 = true;
        DncHooks hooks;
        hooks.Start32MPDnc = [&s](CncLink &l) { return Start32MPDnc(l, s, Mp32Silence); };
        RunDnc(*m_link, s, save, hooks);
        break;
    }
    case LoopBack:
        m_loop->run(LoopBackTest::Way::ThroughControl, SimCom, QStringLiteral("19200"));
        break;
    }
}

void tst_LineFaults::verifyPromises()
{
    verifyCleanedUp();
    QVERIFY(!m_loop->isRunning());
    const QStringList left = QDir(m_temp->folder()).entryList(QDir::Files | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
    QCOMPARE(m_document, m_original);
}

// The probe's pauses, the one before a DNC run and the waits on a 32 MP
// control pass on the hurried clock. The loop-back test and the text upload
// have nothing to gain, and their answers a second's quiet would end: they
// keep the wall clock.
void tst_LineFaults::setClockFor(Op op)
{
    m_host->setIdleSpeedUp(op == Receive || op == LoopBack ? 1 : AnsweringControlClock);
}

bool tst_LineFaults::wellUnderWay() const
{
    return m_status->TotalBytes >= 2000 || m_received.length() >= 200 || m_echoes >= 30;
}

QString tst_LineFaults::stoppedReport() const
{
    const qint64 length = m_status->FileLength;
    return CancelledTransferText(
        length > 0 ? qMin<qint64>(m_status->TotalBytes, length) : m_status->TotalBytes, length);
}

// The same objects, a fresh control: a short To CNC goes through whole.
void tst_LineFaults::verifyNextTransferWorks()
{
    if (m_sim->isRunning())
        QVERIFY(m_sim->stop());
    m_sim = std::make_unique<SimProcess>();
    QVERIFY(startSim({"--rate", "0"}));
    m_host->messages.clear();
    setClockFor(ToCnc);
    // As the main window does for each operation: a new one begins here.
    newLink(*m_port);
    m_document = "N1 G0 X1\r\nN2 M30\r\n";
    run(ToCnc);
    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages[0].text, Complete);
    QCOMPARE(m_state, qint16(0));
    QVERIFY(!m_port->portOpen());
    QVERIFY(m_sim->stop());
    QVERIFY(m_sim->capture().startsWith(m_document));
}

// The port is missing or held by another program, or it vanishes in the
// middle (the control's end of the pseudo-terminal closes).
void tst_LineFaults::portFaultRows(const QStringList &faults)
{
    struct Fault {
        const char *fault, *name, *reason;
    };
    static const Fault all[]{
        {"missing", "port missing", "no such device"},
        {"missing-locked", "port missing, its lock file held", "no such device"},
        {"busy", "port held by another program", "in use by another program"},
        {"vanish", "port vanishes", "connection was lost"}};
    addColumns<int, QString, QString>({"op", "fault", "reason"});
    for (const auto &op : AllOps)
        for (const Fault &f : all)
            if (faults.contains(QLatin1String(f.fault)))
                QTest::addRow("%s, %s", op.second, f.name) << int(op.first) << f.fault << f.reason;
}

void tst_LineFaults::portFault()
{
    QFETCH(int, op);
    QFETCH(QString, fault);
    QFETCH(QString, reason);

    setClockFor(Op(op));
    // Paced, so that the operation is still in its data when the line goes.
    QVERIFY(startSim(controlFor(op, {"--rate", "1000"})));
    QString device = m_sim->portPath();
    QProcess holder;
    if (fault.startsWith(QLatin1String("missing"))) {
        device = QStringLiteral("/dev/ttyNCOrvexMissing7");
        m_map.setDevice(SimCom, device);
    }
    if (fault == QLatin1String("busy") || fault == QLatin1String("missing-locked")) {
        holder.start(QCoreApplication::applicationFilePath(), {"--hold-port", device});
        QVERIFY(holder.waitForStarted());
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
    }
    whileRunning([&] { run(Op(op)); },
                 [&] {
                     if (fault == QLatin1String("vanish") && wellUnderWay() && m_sim->isRunning())
                         m_sim->stop();
                 });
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
void tst_LineFaults::silentOrGarbledColumns()
{
    // realClock: the wall clock, for the rows that prove a timeout of the
    // program as it runs; the others wait it out on the hurried clock.
    addColumns<int, QStringList, QString, bool>({"op", "args", "message", "realClock"});
}

void tst_LineFaults::controlSilent_data()
{
    silentOrGarbledColumns();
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
    // operator cancels (the "probe" rows of cancelInProbeOrData); one that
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
}

void tst_LineFaults::garbageAtTheProbe_data()
{
    silentOrGarbledColumns();
    // Two of the XOFF floods leave "BYE" behind XOFF until the program's
    // bounded wait for it (30 s) runs out, on the hurried clock.
    for (Op op : {ToCnc, DncXon, DncXmodem})
        for (const Noise &noise : noises(2000))
            QTest::addRow("%s, %s at the probe", AllOps[op].second, noise.name)
                << int(op) << QStringList{"--reply", noise.bytes} << NoContact << false;
}

void tst_LineFaults::silentOrGarbledControl()
{
    QFETCH(int, op);
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QFETCH(bool, realClock);

    m_host->setIdleSpeedUp(realClock ? 1 : SilentControlClock);
    QVERIFY(startSim(controlFor(op, args)));
    run(Op(op));

    QCOMPARE(m_host->messages.size(), 1);
    QVERIFY2(m_host->messages[0].text.startsWith(message), qPrintable(m_host->messages[0].text));
    verifyPromises();
    // Nothing of the program went to a control that did not answer.
    QVERIFY(m_sim->stop());
    QCOMPARE(m_sim->countLines(QStringLiteral("command: TA")), 0);
    QCOMPARE(m_sim->countLines(QStringLiteral("command: DNC")), 0);
    verifyNextTransferWorks();
}

// Garbage before every answer of the exchange: random bytes, a flood of XOFF,
// a flood of NUL ahead of each Xmodem ACK, each 32 MP answer and record, and
// each line of a text upload. Where the protocol lets the program skip them
// the transfer goes through whole; the 32 MP upload reads its records by
// their length byte, so there garbage may end it, with a message.
void tst_LineFaults::garbageRows(std::initializer_list<Op> ops)
{
    addColumns<int, QString>({"op", "noise"});
    for (Op op : ops)
        for (const Noise &noise : noises(500))
            QTest::addRow("%s, %s", AllOps[op].second, noise.name) << int(op) << noise.bytes;
}

void tst_LineFaults::garbageInTheExchange()
{
    QFETCH(int, op);
    QFETCH(QString, noise);

    m_document = sampleProgram(4000);
    m_document.truncate(m_document.lastIndexOf("\r\n") + 2);
    m_original = m_document;
    QStringList args{"--rate", "0", "--noise", noise};
    if (op == Receive)
        args << "--punch-dir" << longPunchDir();
    setClockFor(Op(op));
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
// seconds as for 60. The line is quiet while XOFF holds, so the program's
// clock hurries: a hold of 1 s lasts nearly 4 s to the program.
void tst_LineFaults::dncLineFaults_data()
{
    addColumns<int, QStringList, bool, bool>({"op", "args", "operatorCancels", "completes"});

    for (Op op : {DncXmodem, Mp32Dnc}) {
        const char *name = AllOps[op].second;
        QTest::addRow("%s, CAN from the control at block 20", name)
            << int(op) << QStringList{"--rate", "0", "--cancel-after", "20"} << false << false;
        QTest::addRow("%s, NAK on every block, the operator cancels", name)
            << int(op) << QStringList{"--rate", "0", "--nak-for", "60"} << true << false;
        QTest::addRow("%s, NAK on every block for 3 s, then the run goes on", name)
            << int(op) << QStringList{"--rate", "0", "--nak-for", "3"} << false << true;
    }
    for (Op op : {ToCnc, DncXon})
        QTest::addRow("%s, XOFF held 1 s, then XON", AllOps[op].second)
            << int(op) << QStringList{"--rate", "0", "--hold-xoff-at", "5000", "1"} << false
            << true;
}

void tst_LineFaults::dncLineFaults()
{
    QFETCH(int, op);
    QFETCH(QStringList, args);
    QFETCH(bool, operatorCancels);
    QFETCH(bool, completes);

    setClockFor(Op(op));
    QVERIFY(startSim(controlFor(op, args)));
    QElapsedTimer sinceCancel;
    whileRunning([&] { run(Op(op)); },
                 [&] {
                     if (operatorCancels && !sinceCancel.isValid() &&
                         m_sim->countLines(QStringLiteral("refused noise")) >= 5) {
                         sinceCancel.start();
                         m_status->cancel();
                     }
                 });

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
    // A DNC run ends with its summary, a To CNC with "BYE".
    QVERIFY(QTest::qWaitFor(
        [&] {
            return m_sim->countLines(QStringLiteral("dnc end:")) +
                       m_sim->countLines(QStringLiteral("command: BYE")) >
                   0;
        },
        10000));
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
// line is full and the program's bytes stay queued in the port. The same
// holds for a stop that comes as the 32 MP synchronisation ends.
void tst_LineFaults::cancelColumns()
{
    // unread: bytes the control got into the line after it stopped reading.
    addColumns<int, QString, QStringList, int, int>({"op", "phase", "args", "size", "unread"});
}

void tst_LineFaults::cancelInProbeOrData_data()
{
    cancelColumns();
    for (const auto &op : AllOps) {
        // The control never answers the probe (the 32 MP one never answers
        // the synchronisation), so the stop surely comes inside it however
        // late the operator's hand is.
        const bool framed = op.first == Mp32Send || op.first == Mp32Upload || op.first == Mp32Dnc;
        QTest::addRow("%s, probe", op.second)
            << int(op.first) << "probe"
            << (framed ? QStringList{"--silent"} : QStringList{"--reply", ""}) << DocumentSize
            << -1;
        QTest::addRow("%s, data", op.second)
            << int(op.first) << "data" << QStringList{"--rate", "1000"} << DocumentSize << -1;
    }
}

void tst_LineFaults::cancelAtPhaseEnds_data()
{
    cancelColumns();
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

void tst_LineFaults::cancelInPhase()
{
    QFETCH(int, op);
    QFETCH(QString, phase);
    QFETCH(QStringList, args);
    QFETCH(int, size);
    QFETCH(int, unread);

    m_document = m_original = sampleProgram(size);
    // A stop in the probe races the probe's second: the wall clock keeps
    // the race as wide as the operator finds it.
    if (phase != QLatin1String("probe"))
        setClockFor(Op(op));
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
        newLink(hand);
    }
    const auto operatorHand = [&] {
        if (asked || syncEnd)
            return;
        bool now = false;
        if (phase == QLatin1String("probe")) {
            now = m_port->portOpen();
        } else if (phase == QLatin1String("data")) {
            now = wellUnderWay();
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
    };
    whileRunning([&] { run(Op(op)); }, operatorHand);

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
    // The stop races the bounded flush: the wall clock, as the operator
    // has it.
    m_host->setIdleSpeedUp(1);
    QVERIFY(startSim(controlFor(op, {"--flood", "67", QString::number(floodSeconds)})));
    // The Cancel comes as soon as the flood is seen, with the flush begun or
    // about to begin. Not later: the flush also ends when the line runs dry
    // for a moment, and a simulator short of processor time cannot keep it
    // full; the run then goes on into the flood (frames counted, records
    // that cannot be read) before the operator's hand comes.
    QElapsedTimer sinceCancel;
    whileRunning([&] { run(Op(op)); },
                 [&] {
                     if (!sinceCancel.isValid() &&
                         m_sim->countLines(QStringLiteral("flood:")) > 0) {
                         sinceCancel.start();
                         m_status->cancel();
                     }
                 });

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
