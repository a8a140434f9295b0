#include "ControlCore.h"

#include <QTest>

// The control core played without a pseudo-terminal: bytes and times in,
// answers and report lines out.

namespace
{

constexpr int Right = 19200;

// Feeds `wire` in pieces of `chunk` bytes (0: all at once) at time `t` and
// collects what came back.
ControlCore::Output feed(ControlCore &core, const QByteArray &wire, int chunk = 0, double t = 0,
                         int baud = Right)
{
    ControlCore::Output all;
    const int step = chunk > 0 ? chunk : std::max<int>(1, wire.size());
    for (int i = 0; i < wire.size(); i += step) {
        const ControlCore::Output o = core.receive(wire.mid(i, step), t, baud);
        all.answer += o.answer;
        all.events += o.events;
        all.storedChanged = all.storedChanged || o.storedChanged;
    }
    return all;
}

QStringList matching(const QStringList &events, const QString &prefix)
{
    QStringList out;
    for (const QString &e : events)
        if (e.startsWith(prefix))
            out << e;
    return out;
}

SimOptions fastOptions()
{
    SimOptions o;
    o.rate = 0; // no pacing unless a test asks for it
    return o;
}

QByteArray allBytes()
{
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b += char(i);
    return b;
}

} // namespace

class tst_ControlCore : public QObject
{
    Q_OBJECT
private slots:
    void echo_data();
    void echo();
    void commandLines_data();
    void commandLines();
    void tapeCapture_data();
    void tapeCapture();
    void tapeReturnsToCommandMode();
    void unfinishedTapeIsKept();
    void flowThresholds_data();
    void flowThresholds();
    void noPacingAtRateZero();
    void starvation();
    void heldXoff();
    void wrongBaud();
    void plug();
};

void tst_ControlCore::echo_data()
{
    QTest::addColumn<QVariant>("reply"); // invalid: no --reply
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("answer");

    const QVariant none;
    QTest::newRow("probe echoed") << none << false << QByteArray("A") << QByteArray("A");
    QTest::newRow("probe exchange with clear and CR")
        << none << false << QByteArray("A@\r") << QByteArray("A@\r");
    QTest::newRow("every byte echoed, LF too")
        << none << false << QByteArray("XY,\n \r") << QByteArray("XY,\n \r");
    QTest::newRow("reply in place of the probe")
        << QVariant(QByteArray("a")) << false << QByteArray("A@\r") << QByteArray("a@\r");
    QTest::newRow("reply of two bytes")
        << QVariant(QByteArray("AA")) << false << QByteArray("A") << QByteArray("AA");
    QTest::newRow("empty reply: probe unanswered, rest echoed")
        << QVariant(QByteArray()) << false << QByteArray("A@\r") << QByteArray("@\r");
    QTest::newRow("A inside a line is no probe")
        << QVariant(QByteArray("a")) << false << QByteArray("TA") << QByteArray("TA");
    QTest::newRow("after a clear the line is empty again")
        << QVariant(QByteArray("a")) << false << QByteArray("X@A") << QByteArray("X@a");
    QTest::newRow("silent") << none << true << QByteArray("A@\rTA,1\r") << QByteArray();
}

void tst_ControlCore::echo()
{
    QFETCH(QVariant, reply);
    QFETCH(bool, silent);
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, answer);

    SimOptions o = fastOptions();
    if (reply.isValid())
        o.probeReply = reply.toByteArray();
    o.silent = silent;
    for (int chunk : {0, 1}) {
        ControlCore core(o);
        QCOMPARE(feed(core, wire, chunk).answer, answer);
    }
}

void tst_ControlCore::commandLines_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("tape");

    QTest::newRow("tape in") << QByteArray("TA,1\r") << QStringList{"command: TA,1"} << true;
    QTest::newRow("blanks around the comma")
        << QByteArray("  TA ,  1 \r") << QStringList{"command: TA,1"} << true;
    QTest::newRow("@ clears what came before")
        << QByteArray("XYZ@TA,1\r") << QStringList{"command: TA,1"} << true;
    QTest::newRow("@ clears the command itself") << QByteArray("TA,1@\r") << QStringList() << false;
    QTest::newRow("LF inside the line is ignored")
        << QByteArray("TA\n,1\r") << QStringList{"command: TA,1"} << true;
    QTest::newRow("LF does not end a line") << QByteArray("TA,1\n") << QStringList() << false;
    QTest::newRow("probe exchange is no command") << QByteArray("A@\r") << QStringList() << false;
    QTest::newRow("bye") << QByteArray("BYE\r\n") << QStringList{"command: BYE"} << false;
    QTest::newRow("unknown line reported")
        << QByteArray("TA,2\r") << QStringList{"ignored: TA,2"} << false;
    QTest::newRow("loop-back letters then clear")
        << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ@\r\n") << QStringList() << false;
}

void tst_ControlCore::commandLines()
{
    QFETCH(QByteArray, wire);
    QFETCH(QStringList, events);
    QFETCH(bool, tape);

    // Whole and byte by byte: a command split across reads is the same command.
    for (int chunk : {0, 1}) {
        ControlCore core(fastOptions());
        QCOMPARE(feed(core, wire, chunk).events, events);
        QCOMPARE(core.mode() == ControlCore::Mode::Tape, tape);
    }
}

void tst_ControlCore::tapeCapture_data()
{
    QTest::addColumn<QByteArray>("program");

    QByteArray padded("%\r\nO1000\r\nG0 X1 Y2\r\nM30\r\n%\r\n");
    padded += QByteArray(100 - padded.size(), ' ');
    QTest::newRow("program padded with blanks") << padded;
    QTest::newRow("no line end before BYE") << QByteArray("%\r\nG0\r\n%");
    QTest::newRow("leading LF is data") << QByteArray("\n%\r\nG0\r\n%\r\n");
    QTest::newRow("BYE without CR LF is data")
        << QByteArray("%\r\nBYE\rX\r\n(BYE)\nBYE\n\rBYE X\r\n%\r\n");
    QTest::newRow("every byte value") << allBytes() + allBytes();
    QTest::newRow("LF CR line ends kept") << QByteArray("%\n\rG1\n\r%\n\r");
    QTest::newRow("empty program") << QByteArray();
}

void tst_ControlCore::tapeCapture()
{
    QFETCH(QByteArray, program);

    const QByteArray wire = "A@\rTA,1\r\n" + program + "BYE\r\n";
    for (int chunk : {0, 1, 7, 100}) {
        ControlCore core(fastOptions());
        const ControlCore::Output out = feed(core, wire, chunk);
        QCOMPARE(core.stored(), program);
        QVERIFY(out.storedChanged);
        QCOMPARE(out.answer, QByteArray("A@\rTA,1\r")); // echo stops with the command
        QCOMPARE(matching(out.events, "tape end:"),
                 QStringList{QStringLiteral("tape end: bytes=%1 percent=%2 starved=0.000")
                                 .arg(program.size())
                                 .arg(program.count('%'))});
        QCOMPARE(core.mode(), ControlCore::Mode::Command);
    }
}

void tst_ControlCore::tapeReturnsToCommandMode()
{
    ControlCore core(fastOptions());
    feed(core, "TA,1\r\n%\r\nG0\r\n%\r\nBYE\r\n");
    // Back in command mode: the probe works again and a second tape adds to the first.
    QCOMPARE(feed(core, "A@\r").answer, QByteArray("A@\r"));
    feed(core, "TA,1\r\nSECOND BYE\r\n");
    QCOMPARE(core.stored(), QByteArray("%\r\nG0\r\n%\r\nSECOND "));
    QCOMPARE(core.stats().tapes, 2);
}

void tst_ControlCore::unfinishedTapeIsKept()
{
    // A cancelled send never says BYE; what arrived is still what the control holds.
    ControlCore core(fastOptions());
    feed(core, "TA,1\r\n%\r\nG0 X");
    QVERIFY(core.lineClosed(1).events.first().startsWith("tape waiting:"));
    QCOMPARE(core.mode(), ControlCore::Mode::Tape);
    const ControlCore::Output out = core.finish(2);
    QCOMPARE(core.stored(), QByteArray("%\r\nG0 X"));
    QVERIFY(out.storedChanged);
    QCOMPARE(matching(out.events, "tape unfinished:").size(), 1);
    QVERIFY(out.events.last().startsWith("summary: "));
}

void tst_ControlCore::flowThresholds_data()
{
    QTest::addColumn<int>("buffer");
    QTest::addColumn<int>("xoffAtByte"); // first byte that takes the fill past 3/4
    QTest::addColumn<int>("xonBelow");   // fill that must be undercut for XON

    QTest::newRow("default 256") << 256 << 193 << 64;
    QTest::newRow("100, thresholds not whole quarters") << 100 << 76 << 25;
    QTest::newRow("4096") << 4096 << 3073 << 1024;
}

void tst_ControlCore::flowThresholds()
{
    QFETCH(int, buffer);
    QFETCH(int, xoffAtByte);
    QFETCH(int, xonBelow);

    SimOptions o;
    o.bufferSize = buffer;
    o.rate = 1000;
    ControlCore core(o);
    feed(core, "TA,1\r\n");

    // All bytes at one instant: nothing is consumed meanwhile.
    const ControlCore::Output before = feed(core, QByteArray(xoffAtByte - 1, 'x'), 1);
    QVERIFY(!before.answer.contains(ControlCore::Xoff));
    const ControlCore::Output at = feed(core, "x");
    QCOMPARE(at.answer, QByteArray(1, ControlCore::Xoff));
    QCOMPARE(at.events,
             QStringList{QStringLiteral("xoff: byte=%1 buffer=%1/%2").arg(xoffAtByte).arg(buffer)});
    // Bytes in flight after XOFF bring no second XOFF.
    QVERIFY(feed(core, QByteArray(10, 'x')).answer.isEmpty());

    // The fill reaches exactly a quarter at `edge`; XON comes only below it.
    const double edge = double(xoffAtByte + 10 - xonBelow) / o.rate;
    QVERIFY(core.advance(edge - 0.001).answer.isEmpty());
    QVERIFY(core.nextWakeup() > edge - 0.001 && core.nextWakeup() < edge + 0.01);
    QCOMPARE(core.advance(edge + 0.001).answer, QByteArray(1, ControlCore::Xon));
    QVERIFY(!core.xoffInForce());
    QCOMPARE(core.nextWakeup(), -1.0);
    QCOMPARE(core.stats().xoffs, 1);
    QCOMPARE(core.stats().xons, 1);
}

void tst_ControlCore::noPacingAtRateZero()
{
    SimOptions o;
    o.rate = 0;
    ControlCore core(o);
    const ControlCore::Output out = feed(core, "TA,1\r\n" + QByteArray(100000, 'x'));
    QVERIFY(out.answer.isEmpty() || out.answer == "TA,1\r");
    QCOMPARE(core.stats().xoffs, 0);
    QCOMPARE(core.stats().overrunBytes, 0);
}

void tst_ControlCore::starvation()
{
    SimOptions o;
    o.rate = 100; // 100 bytes take one second
    ControlCore core(o);
    feed(core, "TA,1\r\n", 0, 0);
    core.advance(5);                        // before the first data byte nothing counts
    feed(core, QByteArray(50, 'x'), 0, 5);  // busy until 5.5
    core.advance(6);                        // empty 0.5 s
    feed(core, QByteArray(100, 'x'), 0, 7); // empty 1 s more, busy until 8
    const ControlCore::Output out = feed(core, "BYE\r\n", 0, 7.5); // BYE ends the count
    core.advance(20);
    QCOMPARE(matching(out.events, "tape end:"),
             QStringList{"tape end: bytes=150 percent=0 starved=1.500"});
    QCOMPARE(core.stats().starvedSeconds, 1.5);
    QVERIFY(core.finish(21).events.last().contains(" starved=1.500"));
}

void tst_ControlCore::heldXoff()
{
    SimOptions o;
    o.rate = 0;
    o.holdXoffAt = 10;
    o.holdSeconds = 2;
    ControlCore core(o);
    feed(core, "TA,1\r\n", 0, 0);
    QVERIFY(feed(core, QByteArray(9, 'x'), 1, 1).answer.isEmpty());
    const ControlCore::Output at = feed(core, "xxx", 0, 1);
    QCOMPARE(at.answer, QByteArray(1, ControlCore::Xoff));
    QCOMPARE(at.events, QStringList{"xoff: byte=10 buffer=0/256 hold=2.000"});
    // The buffer is empty long before, but the hold decides.
    QVERIFY(core.advance(2.9).answer.isEmpty());
    QCOMPARE(core.nextWakeup(), 3.0);
    const ControlCore::Output over = core.advance(3.0);
    QCOMPARE(over.answer, QByteArray(1, ControlCore::Xon));
    QCOMPARE(over.events, QStringList{"xon: byte=12 buffer=0/256 hold over"});
    // Only once per stream.
    QVERIFY(feed(core, QByteArray(100, 'x'), 0, 4).answer.isEmpty());
}

void tst_ControlCore::wrongBaud()
{
    ControlCore core(fastOptions());
    const ControlCore::Output wrong = feed(core, "A@\rTA,1\r\n", 0, 0, 9600);
    QCOMPARE(wrong.answer, QByteArray(9, ControlCore::Garbage));
    QCOMPARE(wrong.events, QStringList{"wrong baud: line=9600 control=19200"});
    QCOMPARE(core.mode(), ControlCore::Mode::Command);
    // Set right, the same control answers.
    QCOMPARE(feed(core, "A", 0, 0, Right).answer, QByteArray("A"));
    // A speed that cannot be read (a real device) counts as right.
    QCOMPARE(feed(core, "B", 0, 0, 0).answer, QByteArray("B"));
}

void tst_ControlCore::plug()
{
    SimOptions o = fastOptions();
    o.plug = true;
    ControlCore core(o);
    const QByteArray wire = "TA,1\r\n" + allBytes() + "BYE\r\n";
    for (int baud : {Right, 9600}) {
        const ControlCore::Output out = feed(core, wire, 0, 0, baud);
        QCOMPARE(out.answer, wire);
        QVERIFY(out.events.isEmpty());
    }
    QCOMPARE(core.mode(), ControlCore::Mode::Command);
    QVERIFY(core.stored().isEmpty());
}

QTEST_GUILESS_MAIN(tst_ControlCore)
#include "tst_controlcore.moc"
