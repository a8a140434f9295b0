/*
 * Drives ControlCore directly. Each test builds a core from SimOptions, pushes bytes with a time
 * and a line speed through receive, and lets time pass with advance, lineClosed or finish. It then
 * checks the answer bytes, the event lines, the stored program, the mode and the counters. feed
 * cuts a wire into chunks, and verifyAnswer repeats a check whole and byte by byte, to show that
 * reads of any size give the same result. Times are plain seconds passed in by each test, so
 * pacing, XOFF/XON, idle endings and Xmodem timeouts are checked without any real waiting.
 */
#include "ControlCore.h"
#include "TestTables.h"

#include <QTest>

// The control core played without a pseudo-terminal: bytes and times in,
// answers and report lines out.

namespace
{

// The control's own line speed, as the wrong-baud event reports; feed passes it unless a test
// gives another speed.
constexpr int Right = 19200;

// Feeds `wire` in pieces of `chunk` bytes (0: all at once) at time `t` and
// collects what came back.
ControlCore::Output feed(ControlCore &core, const QByteArray &wire, int chunk = 0, double t = 0,
                         int baud = Right)
{
    ControlCore::Output all;
    // step is at least 1, so an empty wire makes no call at all and the returned output is empty.
    // A 10-byte wire with chunk 3 goes in as 3, 3, 3 and 1 bytes, all at time t.
    const int step = chunk > 0 ? chunk : std::max<int>(1, wire.size());
    for (int i = 0; i < wire.size(); i += step) {
        const ControlCore::Output o = core.receive(wire.mid(i, step), t, baud);
        all.answer += o.answer;
        all.events += o.events;
        // Once any piece changes the stored program the flag stays set.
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

// A control taking 100 bytes a second that ends a DNC stream once none
// came for 3 s.
SimOptions idleEndsDnc()
{
    SimOptions o;
    o.rate = 100;
    o.idleSeconds = 3;
    return o;
}

QByteArray allBytes()
{
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b += char(i);
    return b;
}

// An Xmodem block framed here, apart from the control's own code: SOH,
// number, complement, the data padded with blanks to 128, the sum of the
// data modulo 256.
QByteArray xblock(int number, const QByteArray &text, int complement = -1, int sumDelta = 0)
{
    QByteArray data = text;
    // A short text is filled with blanks, so the block's data is the text left-justified to 128,
    // as the tests expect to find it stored.
    data.append(128 - data.size(), ' ');
    int sum = 0;
    for (char c : data)
        sum += uchar(c);
    QByteArray b;
    b += char(1);
    b += char(number & 0xff);
    // Without an explicit complement this is 255 minus the number, e.g. 254 for block 1; passing
    // 200 makes a bad block.
    b += char(complement >= 0 ? complement : 255 - (number & 0xff));
    b += data;
    // A nonzero sumDelta, e.g. 1, makes the checksum wrong by that much.
    b += char((sum + sumDelta) & 0xff);
    return b;
}

// A fresh control set up as `o` answers `wire` with `answer`, whether the
// bytes come all at once or one by one.
void verifyAnswer(const SimOptions &o, const QByteArray &wire, const QByteArray &answer)
{
    // Chunk 0 sends the wire whole, 1 byte by byte, each time into a fresh core.
    for (int chunk : {0, 1}) {
        ControlCore core(o);
        QCOMPARE(feed(core, wire, chunk).answer, answer);
    }
}

// The ASCII codes ACK, NAK and CAN that the control answers Xmodem blocks with.
constexpr char Ack = 6, Nak = 21, Can = 24;

QByteArray bytes(std::initializer_list<char> list)
{
    return QByteArray(list.begin(), int(list.size()));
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
    void muteAndPlugDrop_data();
    void muteAndPlugDrop();
    void dncCommands_data();
    void dncCommands();
    void dncStreamEnds_data();
    void dncStreamEnds();
    void dncStarvationStopsAtTheLastByte();
    void dncIdleWaitsForTheControlsXon();
    void dncCancelAfter();
    void xmodemAnswers_data();
    void xmodemAnswers();
    void xmodemNakFor();
    void xmodemNumbersWrap();
    void xmodemRefusesAfterSilence_data();
    void xmodemRefusesAfterSilence();
    void xmodemAckWaitsForRoom();
    void punchOut();
    void mp32Exchange();
};

void tst_ControlCore::echo_data()
{
    // reply invalid: no --reply
    addColumns<QVariant, bool, QByteArray, QByteArray>({"reply", "silent", "wire", "answer"});

    // An invalid QVariant leaves probeReply at its default; any valid one, even an empty array,
    // replaces it.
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
    // The @ empties the line, so the A after it stands at the start of a line again and counts as
    // a probe.
    QTest::newRow("after a clear the line is empty again")
        << QVariant(QByteArray("a")) << false << QByteArray("X@A") << QByteArray("X@a");
    // A silent control answers nothing, not even a command line.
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
    verifyAnswer(o, wire, answer);
}

void tst_ControlCore::commandLines_data()
{
    addColumns<QByteArray, QStringList, bool>({"wire", "events", "tape"});

    QTest::newRow("tape in") << QByteArray("TA,1\r") << QStringList{"command: TA,1"} << true;
    QTest::newRow("blanks around the comma")
        << QByteArray("  TA ,  1 \r") << QStringList{"command: TA,1"} << true;
    QTest::newRow("@ clears what came before")
        << QByteArray("XYZ@TA,1\r") << QStringList{"command: TA,1"} << true;
    // The @ clears TA,1 before the CR, so the CR ends an empty line: no event, no tape.
    QTest::newRow("@ clears the command itself") << QByteArray("TA,1@\r") << QStringList() << false;
    QTest::newRow("LF inside the line is ignored")
        << QByteArray("TA\n,1\r") << QStringList{"command: TA,1"} << true;
    QTest::newRow("LF does not end a line") << QByteArray("TA,1\n") << QStringList() << false;
    QTest::newRow("probe exchange is no command") << QByteArray("A@\r") << QStringList() << false;
    // BYE in command mode is reported, but the mode does not change.
    QTest::newRow("bye") << QByteArray("BYE\r\n") << QStringList{"command: BYE"} << false;
    QTest::newRow("unknown line reported")
        << QByteArray("TA,2\r") << QStringList{"ignored: TA,2"} << false;
    // All 26 letters, then a clear, give no command.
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
    // Inside the tape only BYE followed by CR LF ends it; every other spelling here is stored as
    // data.
    QTest::newRow("BYE without CR LF is data")
        << QByteArray("%\r\nBYE\rX\r\n(BYE)\nBYE\n\rBYE X\r\n%\r\n");
    // 512 bytes with every value twice, the flow-control codes and line ends among them.
    QTest::newRow("every byte value") << allBytes() + allBytes();
    QTest::newRow("LF CR line ends kept") << QByteArray("%\n\rG1\n\r%\n\r");
    QTest::newRow("empty program") << QByteArray();
}

void tst_ControlCore::tapeCapture()
{
    QFETCH(QByteArray, program);

    // A probe exchange, the tape command, the program, and BYE to end it.
    const QByteArray wire = "A@\rTA,1\r\n" + program + "BYE\r\n";
    // Chunks of 7 and 100 split the command, the program and the closing BYE CR LF across reads at
    // different places.
    for (int chunk : {0, 1, 7, 100}) {
        ControlCore core(fastOptions());
        const ControlCore::Output out = feed(core, wire, chunk);
        QCOMPARE(core.stored(), program);
        QVERIFY(out.storedChanged);
        // The LF after TA,1 and everything after it are not echoed.
        QCOMPARE(out.answer, QByteArray("A@\rTA,1\r")); // echo stops with the command
        // percent is the count of '%' bytes; starved stays 0 because rate 0 means no pacing.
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
    // The text before " BYE" is appended to the first tape rather than replacing it, so stored
    // ends in "SECOND ".
    feed(core, "TA,1\r\nSECOND BYE\r\n");
    QCOMPARE(core.stored(), QByteArray("%\r\nG0\r\n%\r\nSECOND "));
    QCOMPARE(core.stats().tapes, 2);
}

void tst_ControlCore::unfinishedTapeIsKept()
{
    // A cancelled send never says BYE; what arrived is still what the control holds.
    ControlCore core(fastOptions());
    feed(core, "TA,1\r\n%\r\nG0 X");
    // Closing the line at t=1 only reports that the tape is waiting; the core stays in tape mode.
    QVERIFY(core.lineClosed(1).events.first().startsWith("tape waiting:"));
    QCOMPARE(core.mode(), ControlCore::Mode::Tape);
    // finish ends the stream: the partial program is kept, reported as unfinished, and a summary
    // line comes last.
    const ControlCore::Output out = core.finish(2);
    QCOMPARE(core.stored(), QByteArray("%\r\nG0 X"));
    QVERIFY(out.storedChanged);
    QCOMPARE(matching(out.events, "tape unfinished:").size(), 1);
    QVERIFY(out.events.last().startsWith("summary: "));
}

void tst_ControlCore::flowThresholds_data()
{
    // xoffAtByte: first byte that takes the fill past 3/4
    // xonBelow: fill that must be undercut for XON
    addColumns<int, int, int>({"buffer", "xoffAtByte", "xonBelow"});

    // 3/4 of 256 is 192, so byte 193 is the first past it; XON needs a fill below 64.
    QTest::newRow("default 256") << 256 << 193 << 64;
    // 3/4 of 100 is 75 and 1/4 is 25, so byte 76 brings XOFF and XON needs a fill below 25.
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
    // nextWakeup gives the time at which the caller should advance next, here just after the edge.
    QVERIFY(core.nextWakeup() > edge - 0.001 && core.nextWakeup() < edge + 0.01);
    QCOMPARE(core.advance(edge + 0.001).answer, QByteArray(1, ControlCore::Xon));
    QVERIFY(!core.xoffInForce());
    // -1 means nothing is pending.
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
    // 100000 bytes at rate 0 never fill the buffer; the answer is at most the echo of the command
    // up to its CR.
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
    // Starved time is the 0.5 s gap plus the 1 s gap; BYE came at 7.5 while the buffer was busy
    // until 8, and the advance to 20 after it adds nothing.
    QCOMPARE(matching(out.events, "tape end:"),
             QStringList{"tape end: bytes=150 percent=0 starved=1.500"});
    QCOMPARE(core.stats().starvedSeconds, 1.5);
    // The closing summary carries the same total.
    QVERIFY(core.finish(21).events.last().contains(" starved=1.500"));
}

void tst_ControlCore::heldXoff()
{
    SimOptions o;
    o.rate = 0;
    // XOFF at the 10th byte, held for 2 s no matter how full the buffer is.
    o.holdXoffAt = 10;
    o.holdSeconds = 2;
    ControlCore core(o);
    feed(core, "TA,1\r\n", 0, 0);
    // Nine bytes at t=1 stay below the hold byte.
    QVERIFY(feed(core, QByteArray(9, 'x'), 1, 1).answer.isEmpty());
    // The first of these three is byte 10; at rate 0 the buffer is empty, so only the hold brings
    // XOFF.
    const ControlCore::Output at = feed(core, "xxx", 0, 1);
    QCOMPARE(at.answer, QByteArray(1, ControlCore::Xoff));
    QCOMPARE(at.events, QStringList{"xoff: byte=10 buffer=0/256 hold=2.000"});
    // The buffer is empty long before, but the hold decides.
    QVERIFY(core.advance(2.9).answer.isEmpty());
    // 1 + 2 s of hold.
    QCOMPARE(core.nextWakeup(), 3.0);
    const ControlCore::Output over = core.advance(3.0);
    QCOMPARE(over.answer, QByteArray(1, ControlCore::Xon));
    // The two bytes after the 10th also arrived, so 12 bytes were counted by the time XON came.
    QCOMPARE(over.events, QStringList{"xon: byte=12 buffer=0/256 hold over"});
    // Only once per stream.
    QVERIFY(feed(core, QByteArray(100, 'x'), 0, 4).answer.isEmpty());
}

void tst_ControlCore::wrongBaud()
{
    ControlCore core(fastOptions());
    const ControlCore::Output wrong = feed(core, "A@\rTA,1\r\n", 0, 0, 9600);
    // One garbage byte for each of the 9 bytes sent; nothing is understood, so the command is not
    // taken and the mode stays Command.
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
    // At either speed the plug loops every byte back, commands included, reports nothing and never
    // enters tape mode.
    for (int baud : {Right, 9600}) {
        const ControlCore::Output out = feed(core, wire, 0, 0, baud);
        QCOMPARE(out.answer, wire);
        QVERIFY(out.events.isEmpty());
    }
    QCOMPARE(core.mode(), ControlCore::Mode::Command);
    QVERIFY(core.stored().isEmpty());
}

void tst_ControlCore::muteAndPlugDrop_data()
{
    addColumns<bool, int, int, QByteArray, QByteArray>(
        {"plug", "muteAfter", "plugDrop", "wire", "answer"});

    QByteArray without200 = allBytes();
    without200.remove(200, 1);
    // Loop-back through the control: the third letter of the second pass
    // is the 32nd byte after a pass of 26 letters and "@" CR LF.
    const QByteArray letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // 26 letters, "@", CR and LF are 29 bytes; with muteAfter 31, only "AB" of the second pass
    // come back.
    QTest::newRow("control falls silent in the second pass")
        << false << 31 << -1 << (letters + "@\r\n" + letters) << (letters + "@\r\nAB");
    // After one answered byte the control stays silent, and a clear does not bring it back.
    QTest::newRow("muted control stays muted after a clear")
        << false << 1 << -1 << QByteArray("A@\rA") << QByteArray("A");
    // Byte value 200 is missing from both passes.
    QTest::newRow("plug drops one value every time")
        << true << -1 << 200 << (allBytes() + allBytes()) << (without200 + without200);
    QTest::newRow("plug drops byte 0")
        << true << -1 << 0 << QByteArray("\0a\0", 3) << QByteArray("a");
    // The plug, too, stops after muteAfter bytes.
    QTest::newRow("plug falls silent") << true << 2 << -1 << QByteArray("xyz") << QByteArray("xy");
}

void tst_ControlCore::muteAndPlugDrop()
{
    QFETCH(bool, plug);
    QFETCH(int, muteAfter);
    QFETCH(int, plugDrop);
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, answer);

    SimOptions o = fastOptions();
    o.plug = plug;
    o.muteAfter = muteAfter;
    o.plugDrop = plugDrop;
    verifyAnswer(o, wire, answer);
}

void tst_ControlCore::dncCommands_data()
{
    addColumns<QByteArray, QString, int>({"line", "event", "mode"});

    const int command = int(ControlCore::Mode::Command);
    // The three numbers are reported as sb, ec and fo; DNC enters Dnc mode, DNCX enters Xmodem
    // mode.
    QTest::newRow("DNC from the start")
        << QByteArray("DNC,0,1,0") << "command: DNC,0,1,0 sb=0 ec=1 fo=0"
        << int(ControlCore::Mode::Dnc);
    QTest::newRow("DNCX with a modal start, blanks around commas")
        << QByteArray("DNCX , 120 ,1, 2") << "command: DNCX,120,1,2 sb=120 ec=1 fo=2"
        << int(ControlCore::Mode::Xmodem);
    // Error check 2 is refused even though the other fields are valid.
    QTest::newRow("error check out of range")
        << QByteArray("DNC,0,2,0") << "ignored: DNC,0,2,0" << command;
    QTest::newRow("feed option out of range")
        << QByteArray("DNC,0,0,4") << "ignored: DNC,0,0,4" << command;
    QTest::newRow("start block not a number")
        << QByteArray("DNC,N12,0,0") << "ignored: DNC,N12,0,0" << command;
    QTest::newRow("empty start block")
        << QByteArray("DNCX,,0,0") << "ignored: DNCX,,0,0" << command;
    QTest::newRow("field missing") << QByteArray("DNC,0,0") << "ignored: DNC,0,0" << command;
}

void tst_ControlCore::dncCommands()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, event);
    QFETCH(int, mode);

    ControlCore core(fastOptions());
    // The X after the command line is the first byte of the stream.
    const ControlCore::Output out = feed(core, line + "\r\nX");
    QCOMPARE(out.events.value(0), event);
    QCOMPARE(int(core.mode()), mode);
    // The echo stops with a recognised command; its LF is not data.
    const bool started = mode != int(ControlCore::Mode::Command);
    // A recognised command ends the echo at its CR; an ignored line is echoed whole, LF and X
    // included.
    QCOMPARE(out.answer, started ? line + "\r" : line + "\r\nX");
    if (mode == int(ControlCore::Mode::Dnc))
        QCOMPARE(core.stored(), QByteArray("X"));
}

void tst_ControlCore::dncStreamEnds_data()
{
    QTest::addColumn<bool>("xmodem");
    QTest::addColumn<bool>("closed");
    QTest::newRow("xon/xoff, idle") << false << false;
    QTest::newRow("xon/xoff, port closed") << false << true;
    QTest::newRow("xmodem, idle") << true << false;
    QTest::newRow("xmodem, port closed") << true << true;
}

void tst_ControlCore::dncStreamEnds()
{
    QFETCH(bool, xmodem);
    QFETCH(bool, closed);

    SimOptions o = fastOptions();
    o.idleSeconds = 3;
    ControlCore core(o);
    feed(core, xmodem ? "DNCX,0,1,0\r\n" : "DNC,0,1,0\r\n", 0, 0);
    const QByteArray program = "%\r\nG0 X1\r\n%\r\n";
    // The program arrives at t=2, as a single Xmodem block or as plain bytes.
    feed(core, xmodem ? xblock(1, program) : program, 0, 2);
    // Three seconds without a byte, counted from the last one, end it.
    QVERIFY(core.advance(4.9).events.isEmpty());
    // Closing the line at 4.95 ends the stream before the idle time is up.
    const ControlCore::Output out = closed ? core.lineClosed(4.95) : core.advance(5.0);
    const QStringList ends = matching(out.events, "dnc end:");
    QCOMPARE(ends.size(), 1);
    QVERIFY2(ends[0].endsWith(closed ? "reason=closed" : "reason=idle"), qPrintable(ends[0]));
    // Xmodem counts the whole padded block of 128 bytes, xon/xoff the 13 program bytes; both have
    // two '%'.
    QVERIFY(ends[0].contains(xmodem ? "protocol=xmodem blocks=1 bytes=128 percent=2"
                                    : "protocol=xon/xoff blocks=0 bytes=13 percent=2"));
    QVERIFY(out.storedChanged);
    QCOMPARE(core.mode(), ControlCore::Mode::Command);
    QCOMPARE(core.stored(), xmodem ? program + QByteArray(128 - program.size(), ' ') : program);
    // Back in command mode, the probe is echoed.
    QCOMPARE(feed(core, "A", 0, 6).answer, QByteArray("A"));
}

void tst_ControlCore::dncStarvationStopsAtTheLastByte()
{
    ControlCore core(idleEndsDnc());
    feed(core, "DNC,0,1,0\r\n", 0, 0);
    // At 100 bytes a second, 50 bytes take 0.5 s.
    feed(core, QByteArray(50, 'x'), 0, 1);  // busy until 1.5
    feed(core, QByteArray(100, 'x'), 0, 3); // empty 1.5 s, busy until 4
    // Empty from 4 until the stream ends at 6: the sender was done, not late.
    const ControlCore::Output out = core.advance(6);
    QCOMPARE(matching(out.events, "dnc end:"),
             QStringList{"dnc end: protocol=xon/xoff blocks=0 bytes=150 percent=0 starved=1.500 "
                         "reason=idle"});
    QCOMPARE(core.stats().starvedSeconds, 1.5);
}

void tst_ControlCore::dncIdleWaitsForTheControlsXon()
{
    // A pseudo-terminal lets far more through than the buffer holds: the
    // control sits on XOFF for longer than the idle time. That silence is
    // its own; leaving the stream then would leave the program stopped.
    ControlCore core(idleEndsDnc());
    feed(core, "DNC,0,1,0\r\n", 0, 0);
    // 1000 bytes at once pass the 192 mark of the default 256-byte buffer: a single XOFF.
    QCOMPARE(feed(core, QByteArray(1000, 'x'), 0, 0).answer, QByteArray(1, ControlCore::Xoff));
    QVERIFY(core.advance(8).answer.isEmpty());
    QCOMPARE(core.mode(), ControlCore::Mode::Dnc);
    // Below a quarter (64 of 256) after 9.36 s: XON, and from then on the
    // idle time runs.
    QCOMPARE(core.advance(9.4).answer, QByteArray(1, ControlCore::Xon));
    // XON came at 9.36, so the 3 s of idle time run out at 12.36: not yet at 12.3, but by 12.5.
    QVERIFY(matching(core.advance(12.3).events, "dnc end:").isEmpty());
    QCOMPARE(matching(core.advance(12.5).events, "dnc end:").size(), 1);
    QCOMPARE(core.mode(), ControlCore::Mode::Command);
}

void tst_ControlCore::dncCancelAfter()
{
    SimOptions o = fastOptions();
    o.cancelAfter = 10;
    ControlCore core(o);
    feed(core, "DNC,0,1,0\r\n");
    // Fed three bytes at a time; CAN comes once 10 data bytes are in, and bytes past the 10th are
    // not stored.
    const ControlCore::Output out = feed(core, "0123456789abcdefghij", 3);
    QCOMPARE(out.answer, QByteArray(1, Can));
    QCOMPARE(matching(out.events, "cancel:"), QStringList{"cancel: byte=10"});
    // Nothing after the abort is executed, and nothing is echoed.
    QVERIFY(feed(core, "more").answer.isEmpty());
    QCOMPARE(core.stored(), QByteArray("0123456789"));
}

void tst_ControlCore::xmodemAnswers_data()
{
    // options: n: NAK block 2 once, c: noise, x: cancel at block 2
    addColumns<QByteArray, QString, QByteArray, QStringList, QByteArray>(
        {"wire", "options", "answer", "verdicts", "stored"});

    // Each block as it should be stored: its text filled with blanks to 128.
    const QByteArray a = QByteArray("first").leftJustified(128, ' ');
    const QByteArray b = QByteArray("second").leftJustified(128, ' ');
    const QByteArray c = QByteArray("third").leftJustified(128, ' ');
    QTest::newRow("good blocks") << xblock(1, "first") + xblock(2, "second") << ""
                                 << bytes({Ack, Ack}) << QStringList{"accepted", "accepted"}
                                 << a + b;
    QTest::newRow("bad complement")
        << xblock(1, "first", 200) + xblock(1, "first") << "" << bytes({Nak, Ack})
        << QStringList{"refused complement", "accepted"} << a;
    QTest::newRow("bad checksum") << xblock(1, "first", -1, 1) + xblock(1, "first") << ""
                                  << bytes({Nak, Ack})
                                  << QStringList{"refused checksum", "accepted"} << a;
    QTest::newRow("wrong number") << xblock(2, "second") + xblock(1, "first") << ""
                                  << bytes({Nak, Ack}) << QStringList{"refused number", "accepted"}
                                  << a;
    // A repeated block is acknowledged again but stored only once.
    QTest::newRow("repeat after a lost ACK")
        << xblock(1, "first") + xblock(1, "first") + xblock(2, "second") << ""
        << bytes({Ack, Ack, Ack}) << QStringList{"accepted", "repeated", "accepted"} << a + b;
    // Block 2 is refused once on request, and its second sending is taken.
    QTest::newRow("NAK asked once")
        << xblock(1, "first") + xblock(2, "second") + xblock(2, "second") + xblock(3, "third")
        << "n" << bytes({Ack, Nak, Ack, Ack})
        << QStringList{"accepted", "refused asked", "accepted", "accepted"} << a + b + c;
    // A 'C' comes before each ACK; the verdicts are unchanged.
    QTest::newRow("noise before every ACK")
        << xblock(1, "first") + xblock(2, "second") << "c" << bytes({'C', Ack, 'C', Ack})
        << QStringList{"accepted", "accepted"} << a + b;
    // CAN answers block 2, block 3 gets no answer, and only block 1 is stored.
    QTest::newRow("CAN in place of the answer")
        << xblock(1, "first") + xblock(2, "second") + xblock(3, "third") << "x" << bytes({Ack, Can})
        << QStringList{"accepted", "cancelled"} << a;
}

void tst_ControlCore::xmodemAnswers()
{
    QFETCH(QByteArray, wire);
    QFETCH(QString, options);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, verdicts);
    QFETCH(QByteArray, stored);

    SimOptions o = fastOptions();
    if (options.contains('n'))
        o.nakBlocks = {2};
    o.noiseBeforeAck = options.contains('c');
    if (options.contains('x'))
        o.cancelAfter = 2;
    // Whole and in odd pieces: a block split across reads is the same block.
    for (int chunk : {0, 1, 50}) {
        ControlCore core(o);
        feed(core, "DNCX,0,1,0\r\n");
        const ControlCore::Output out = feed(core, wire, chunk);
        QCOMPARE(out.answer, answer);
        QStringList seen;
        for (const QString &e : matching(out.events, "xmodem: "))
            seen << e.section(' ', 5);
        QCOMPARE(seen, verdicts);
        QCOMPARE(core.stored(), stored);
    }
}

void tst_ControlCore::xmodemNakFor()
{
    SimOptions o = fastOptions();
    o.nakSeconds = 2;
    ControlCore core(o);
    // The command comes at 5, the first block at 6, so NAKs go on until 6 + 2 = 8.
    feed(core, "DNCX,0,1,0\r\n", 0, 5);
    // The time counts from the first block, not from the command.
    for (double t : {6.0, 7.0, 7.99}) {
        const ControlCore::Output out = feed(core, xblock(1, "first"), 0, t);
        QCOMPARE(out.answer, QByteArray(1, Nak));
        QCOMPARE(matching(out.events, "xmodem: ").value(0).section(' ', 5), "refused noise");
    }
    QCOMPARE(feed(core, xblock(1, "first"), 0, 8.01).answer, QByteArray(1, Ack));
    QCOMPARE(core.stored(), QByteArray("first").leftJustified(128, ' '));
}

void tst_ControlCore::xmodemNumbersWrap()
{
    ControlCore core(fastOptions());
    feed(core, "DNCX,0,1,0\r\n");
    QByteArray wire, expected;
    for (int i = 1; i <= 300; ++i) {
        const QByteArray text = QByteArray::number(i);
        // Block 256 goes out as number 0 and block 257 as number 1.
        wire += xblock(i % 256, text);
        expected += text.leftJustified(128, ' ');
    }
    // 132 bytes is one whole block: SOH, number, complement, 128 data bytes and the sum.
    const ControlCore::Output out = feed(core, wire, 132);
    QCOMPARE(out.answer, QByteArray(300, Ack));
    QCOMPARE(core.stored(), expected);
    const QStringList blocks = matching(out.events, "xmodem: ");
    QCOMPARE(blocks.size(), 300);
    QVERIFY(blocks[254].startsWith("xmodem: block=255 number=255 complement=0 "));
    QVERIFY(blocks[255].startsWith("xmodem: block=256 number=0 complement=255 "));
    QVERIFY(blocks[256].startsWith("xmodem: block=257 number=1 complement=254 "));

    // A new run numbers from 1 again.
    core.advance(10);
    QCOMPARE(core.mode(), ControlCore::Mode::Command);
    feed(core, "DNCX,0,1,0\r\n", 0, 10);
    QCOMPARE(feed(core, xblock(1, "again"), 0, 10).answer, QByteArray(1, Ack));
}

void tst_ControlCore::xmodemRefusesAfterSilence_data()
{
    addColumns<QByteArray, double, QString>({"start", "quiet", "verdict"});
    // 60 bytes of a 132-byte block, then 1 s of quiet, bring a NAK.
    QTest::newRow("block stops short")
        << xblock(1, "x").left(60) << 1.0 << "xmodem: block=1 refused short bytes=60";
    // Bytes that do not start with SOH are refused after 0.2 s of quiet.
    QTest::newRow("no SOH") << QByteArray("junk") << 0.2 << "xmodem: block=1 refused no SOH";
}

void tst_ControlCore::xmodemRefusesAfterSilence()
{
    QFETCH(QByteArray, start);
    QFETCH(double, quiet);
    QFETCH(QString, verdict);

    ControlCore core(fastOptions());
    feed(core, "DNCX,0,1,0\r\n", 0, 0);
    QVERIFY(feed(core, start, 0, 1).answer.isEmpty());
    QVERIFY(core.advance(1 + quiet - 0.01).answer.isEmpty());
    QVERIFY(core.nextWakeup() <= 1 + quiet + 0.001);
    const ControlCore::Output out = core.advance(1 + quiet + 0.001);
    QCOMPARE(out.answer, QByteArray(1, Nak));
    QCOMPARE(out.events, QStringList{verdict});
    // The block sent again in full is taken.
    QCOMPARE(feed(core, xblock(1, "x"), 0, 3).answer, QByteArray(1, Ack));
}

void tst_ControlCore::xmodemAckWaitsForRoom()
{
    SimOptions o;
    o.rate = 128; // a block a second
    o.bufferSize = 256;
    ControlCore core(o);
    feed(core, "DNCX,0,1,0\r\n", 0, 0);
    // The first block fills half of the 256-byte buffer and is acknowledged at once.
    QCOMPARE(feed(core, xblock(1, "a"), 0, 0).answer, QByteArray(1, Ack));
    // The buffer is full with the second block: its ACK waits for room.
    QVERIFY(feed(core, xblock(2, "b"), 0, 0).answer.isEmpty());
    QVERIFY(core.advance(0.99).answer.isEmpty());
    QVERIFY(core.nextWakeup() > 0.99 && core.nextWakeup() < 1.01);
    QCOMPARE(core.advance(1.01).answer, QByteArray(1, Ack));
}

void tst_ControlCore::punchOut()
{
    SimOptions o;
    o.rate = 100; // bytes a second
    ControlCore core(o);
    // A 19200 speed; PU,4 starts the control sending.
    core.receive("PU,4\r", 0, 19200);
    QVERIFY(core.punching());
    // Nothing is echoed once the command is taken; the pace holds the data back.
    QByteArray all = core.pull(0.5, 1 << 20).answer;
    QCOMPARE(all.size(), 50);
    QVERIFY(all.startsWith("PUNCHING\n\r%\n\rP1001=37\n\r"));
    // Pulls once a second until the control stops sending.
    for (double t = 1; core.punching(); t += 1)
        all += core.pull(t, 1 << 20).answer;
    QVERIFY(all.endsWith("\n\rBX=0.002 BY=0.003 BZ=0.001\n\r%\n\r"));
    QCOMPARE(all.count('%'), 2);
    // Lines end in LF CR, never in CR LF.
    QVERIFY(!all.contains("\r\n"));
    // When sending is done, the probe is echoed again.
    QCOMPARE(core.receive("A", 100, 19200).answer, QByteArray("A"));
}

void tst_ControlCore::mp32Exchange()
{
    SimOptions o;
    o.rs422 = true;
    o.baud = 38400;
    ControlCore core(o);
    // Wrong rate: garbage; right rate: DLE DC2, and later DLEs are ignored.
    QCOMPARE(core.receive("\x10", 0, 19200).answer, QByteArray("\x7f"));
    // After the DLE DC2 reply, further DLEs bring no second one.
    QCOMPARE(core.receive("\x10\x10\x10", 0.1, 38400).answer, QByteArray("\x10\x12"));
    // Switched off: no synchronisation either.
    o.silent = true;
    ControlCore off(o);
    QVERIFY(off.receive("\x10\x10\x10", 0.1, 38400).answer.isEmpty());
    // A record is answered with its last byte followed by DC2.
    QCOMPARE(core.receive(QByteArray("\x04\x1b\x02\x54", 4), 0.2, 38400).answer,
             QByteArray("\x54\x12"));
    // "G0 X1" CR checks to 100; the wrong check 99 is refused.
    QCOMPARE(core.receive(QByteArray("\x08G0 X1\r") + char(100), 0.3, 38400).answer,
             QByteArray(1, char(100)) + '\x12');
    // The refused record is answered with NAK and DC2.
    QCOMPARE(core.receive(QByteArray("\x08G0 X2\r") + char(100), 0.4, 38400).answer,
             QByteArray("\x15\x12"));
    // A check of 16 travels as 85: one character 204 and CR.
    QCOMPARE(core.receive(QByteArray("\x04\xcc\r") + char(85), 0.5, 38400).answer,
             QByteArray(1, char(85)) + '\x12');
    ControlCore::Output end = core.receive(QByteArray("\x04\x1b\x00\x52", 4), 0.6, 38400);
    QCOMPARE(end.answer, QByteArray("\x12"));
    QVERIFY(end.storedChanged);
    // Only the accepted records are stored, each ending in CR LF; the refused one is absent.
    QCOMPARE(core.stored(), QByteArray("G0 X1\r\n\xcc\r\n"));
    // The upload: request, ACK, then records answered one by one.
    QCOMPARE(core.receive("\x10", 1, 38400).answer, QByteArray("\x10\x12"));
    QCOMPARE(core.receive(QByteArray("\x05\x1b\x03\x00\x55", 5), 1.1, 38400).answer,
             QByteArray("\x06"));
    QByteArray record = core.receive("\x12", 1.2, 38400).answer;
    // The first record's check byte is 55 plus the sum of its characters "O1000".
    QCOMPARE(record, QByteArray("\x07O1000") + char(55 + 'O' + '1' + '0' * 3));
    // Each record is answered with its own last byte and DC2, until a record starting with the
    // bytes 04 1B 06 arrives.
    for (double t = 1.3;; t += 0.01) {
        const QByteArray answer = QByteArray(1, record.back()) + '\x12';
        record = core.receive(answer, t, 38400).answer;
        if (record.startsWith(QByteArray("\x04\x1b\x06", 3)))
            break;
        QVERIFY(!record.isEmpty());
    }
    QCOMPARE(core.receive(QByteArray(1, record.back()) + '\x12', 2, 38400).answer,
             QByteArray("\x04"));
    QCOMPARE(core.receive(QByteArray("\x04\x1b\x00R", 4), 2.1, 38400).answer, QByteArray("\x12"));
}

QTEST_GUILESS_MAIN(tst_ControlCore)
#include "tst_controlcore.moc"
