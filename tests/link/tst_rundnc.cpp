/*
 * Runs DNC end to end through RunDnc and checks what reaches the control, what the host is shown
 * and what state is left behind. Most rows drive a simulated control through the fixture's link
 * and then read the simulator's report lines and its capture of stored data. ScriptedPort replaces
 * that control where a test needs exact control over replies, such as a NAK for every Xmodem block
 * or a CAN right after the DNC command. Each row starts from settings reset in init, and most end
 * with verifyCleanedUp, which also checks that the port's handshaking is handed back.
 */
#include "SharedPrograms.h"
#include "link/RunDnc.h"
#include "link/SevenBitCheck.h"
#include "prepare/PrepareHooks.h"

#include "LinkFixture.h"
#include "StubPort.h"
#include "TestTables.h"

#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace
{
const QString Complete = QStringLiteral("Transfer Complete");
// The ASCII control codes for Xmodem's acknowledge, refusal and cancel, used both for scripted
// replies and for the bytes the tests feed in.
constexpr char Ack = 6, Nak = 21, Can = 24;

// Expected stored data is the document padded out to 128-byte chunks, so the row "129 bytes: two
// chunks" expects 256 bytes and a chunk count of 2.
QByteArray padded(const QByteArray &text)
{
    return paddedTo(text, 128);
}

// The fields of the simulator's report line for one Xmodem block.
struct BlockLine {
    // The -1 defaults are never kept for a parsed line, because the pattern only matches when all
    // four numbers are present.
    int block = 0, number = -1, complement = -1, checksum = -1;
    QString verdict;
};

// Lines that don't match are skipped and order is kept, so entry i is the (i+1)-th block attempt
// the simulator reported, refused attempts included.
QList<BlockLine> blockLines(const QStringList &lines)
{
    static const QRegularExpression re(QStringLiteral(
        "^xmodem: block=(\\d+) number=(\\d+) complement=(\\d+) checksum=(\\d+) (.+)$"));
    QList<BlockLine> out;
    for (const QString &l : lines) {
        const auto m = re.match(l);
        if (m.hasMatch())
            out.append({m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                        m.captured(4).toInt(), m.captured(5)});
    }
    return out;
}

// A control on a wire of our own: echoes the probe and answers every
// Xmodem block with `blockAnswer`, for exchanges no real control would keep
// up (a NAK to every block, for ever).
class ScriptedPort : public StubPort
{
public:
    // Starts with handshaking 1, the value tst_RunDnc::verifyCleanedUp expects a run to hand back.
    ScriptedPort() { m_handshaking = 1; }

    // NAK by default, so every block is refused and a run never gets past block 1 on its own; rows
    // that need a run to finish set this to ACK.
    QByteArray blockAnswer = QByteArray(1, Nak);
    // Counts every 132-byte frame written, retries included, so after twenty NAKs it reads 20 even
    // though no block was accepted.
    int blocks = 0;
    int opens = 0;
    // Runs after the reply has been queued, which lets a test cancel at an exact block count
    // before the run reads that reply.
    std::function<void()> onBlock;
    // The control's answer to "DNC"/"DNCX", and everything written after it.
    QByteArray answerToStart;
    QByteArray afterStart;

    void setPortOpen(bool open) override
    {
        // Counts only changes from closed to open, so a test can check that the port was never
        // opened at all.
        opens += open && !m_open ? 1 : 0;
        m_open = open;
    }
    void output(const QByteArray &data) override
    {
        // Writing to a closed port throws, as a real port would, so a run that writes after
        // closing fails the test instead of passing without notice.
        if (!m_open)
            throw SerialError(QStringLiteral("scripted: the port is not open"));
        // Checked before the DNC test below sets the flag, so the DNC command line itself is never
        // part of afterStart.
        if (m_started)
            afterStart += data;
        // Echoes the "A" probe so the run believes a control is listening.
        if (data == "A")
            received += "A";
        // The prefix matches both "DNC" and "DNCX", so both protocols get answerToStart.
        if (data.startsWith("DNC")) {
            m_started = true;
            received += answerToStart;
        }
        // A frame is recognised only when one write holds a whole 132-byte block starting with SOH
        // (1).
        if (data.size() == 132 && data.at(0) == 1) {
            ++blocks;
            received += blockAnswer;
            if (onBlock)
                onBlock();
        }
    }
    QString deviceName() const override { return QStringLiteral("scripted"); }

private:
    bool m_started = false;
};

} // namespace

// DNC end to end: RunDnc over a real serial device against the simulated
// control on a pseudo-terminal, and over a scripted wire where no real
// control would do what the test needs.
class tst_RunDnc : public QObject, private LinkFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void buildDncArguments_data();
    void buildDncArguments();
    void streamsTheProgram_data();
    void streamsTheProgram();
    void xmodemBlocksOneByOne_data();
    void xmodemBlocksOneByOne();
    void canFromTheControl_data();
    void canFromTheControl();
    void operatorCancel_data();
    void operatorCancel();
    void nextDncAfterACancel_data();
    void nextDncAfterACancel();
    void cancelEndsAnEndlessNakLoop_data();
    void cancelEndsAnEndlessNakLoop();
    void canDuringTheStartPause_data();
    void canDuringTheStartPause();
    void waitXmodemReply_data();
    void waitXmodemReply();
    void probeFailure_data();
    void probeFailure();
    void emptyDocumentEndsSilently();
    void hooks_data();
    void hooks();
    void portFailures_data();
    void portFailures();
    void bytesA7BitLineCannotCarry_data();
    void bytesA7BitLineCannotCarry();

private:
    void dnc(const QByteArray &document, const DncHooks &hooks = DncHooks());
    // A DNC run also hands the port back with the handshaking it found.
    void verifyCleanedUp();

    DncSettings m_settings;
};

// Fixture set-up for each row; m_settings is rebuilt here so that changes a run makes, such as the
// decremented DNCLoop, do not carry over into the next row.
void tst_RunDnc::init()
{
    setUpLink(Unfinished::Remembered);
    // Every run opens with the program's 2 s pause for the control; no row
    // here is about that pause, so it passes on a hurried clock.
    m_host->setIdleSpeedUp(10);
    m_settings = DncSettings();
    m_settings.COM = SimCom;
    m_settings.Baud = QStringLiteral("19200");
    // The preparation hook is skipped unless a row turns it back on, as the hooks and seven-bit
    // rows do.
    m_settings.prepDisabled = true;
}

void tst_RunDnc::cleanup()
{
    tearDownLink();
}

// The reader lambda writes the whole document to the path RunDnc gives it and ignores the
// error-text out-parameter, so reading can only fail if writeFile fails.
void tst_RunDnc::dnc(const QByteArray &document, const DncHooks &hooks)
{
    RunDnc(
        *m_link, m_settings,
        [&](const QString &path, QString *) { return writeFile(path, document); }, hooks);
}

// Adds the handshaking check to the fixture's own clean-up checks.
void tst_RunDnc::verifyCleanedUp()
{
    LinkFixture::verifyCleanedUp();
    QCOMPARE(m_link->port.handshaking(), 1);
}

// The rows show the layout ",block,error check,option": the error check is sent inverted (0 gives
// 1, 1 gives 0), and the block number is replaced by 0 unless modal start is on, as in the "55"
// row.
void tst_RunDnc::buildDncArguments_data()
{
    addColumns<bool, QString, int, int, QString>(
        {"modalStart", "block", "errorCheck", "option", "text"});

    QTest::newRow("modal start at N120, no CNC checking, third feed option")
        << true << "120" << 0 << 2 << ",120,1,2";
    QTest::newRow("from the start, CNC checking, as programmed")
        << false << "" << 1 << 0 << ",0,0,0";
    QTest::newRow("a block number without modal start is not sent")
        << false << "55" << 1 << 3 << ",0,0,3";
}

void tst_RunDnc::buildDncArguments()
{
    QFETCH(bool, modalStart);
    QFETCH(QString, block);
    QFETCH(int, errorCheck);
    QFETCH(int, option);
    QFETCH(QString, text);

    DncSettings s;
    s.DNCStartingBlock = modalStart;
    s.txtNWord = block;
    s.DNCErrorCheck = qint16(errorCheck);
    s.DNCOption = qint16(option);
    QCOMPARE(BuildDncArguments(s), text);
}

void tst_RunDnc::streamsTheProgram_data()
{
    // arguments: block,error check,option; empty: none
    addColumns<int, QByteArray, bool, int, int, bool, QString, QString>(
        {"protocol", "document", "runMoreThanOnce", "loops", "passes", "paced", "command",
         "arguments"});

    const QByteArray real = sharedProgram("cadekiely-4x3-block-o78244.nc");
    // At the line's own pace the control's XOFF and XON do the pacing.
    QTest::newRow("xon/xoff, real program paced by the control")
        << 0 << real << false << 1 << 1 << true << "command: DNC,0,0,0 sb=0 ec=0 fo=0"
        << "";
    // 1000 bytes pad to 8 chunks, so three passes store 3072 bytes and count 8 × 3 × 128 = 3072
    // under XON/XOFF, or 8 × 3 × 132 = 3168 under Xmodem.
    QTest::newRow("xon/xoff, three passes")
        << 0 << sampleProgram(1000) << true << 3 << 3 << false << "command: DNC,0,0,0 "
        << "";
    QTest::newRow("xon/xoff, 129 bytes: two chunks")
        << 0 << sampleProgram(129) << false << 1 << 1 << false << "command: DNC,0,0,0 "
        << "";
    QTest::newRow("xon/xoff, loop count not used without run more than once")
        << 0 << sampleProgram(300) << false << 5 << 1 << false << "command: DNC,0,0,0 "
        << "";
    // With loops 0 the expectations become FileLength 300 × 0 = 0 and DNCLoop 0 − 1 = −1, while
    // one pass is still stored.
    QTest::newRow("xon/xoff, loop count 0 still runs once")
        << 0 << sampleProgram(300) << true << 0 << 1 << false << "command: DNC,0,0,0 "
        << "";
    QTest::newRow("xmodem, real program")
        << 1 << real << false << 1 << 1 << false << "command: DNCX,0,0,0 sb=0 ec=0 fo=0"
        << "";
    QTest::newRow("xmodem, three passes")
        << 1 << sampleProgram(1000) << true << 3 << 3 << false << "command: DNCX,0,0,0 "
        << "";
    QTest::newRow("xmodem, paced by the control's answers")
        << 1 << sampleProgram(3000) << false << 1 << 1 << true << "command: DNCX,0,0,0 "
        << "";
    // The argument column "120,0,2" sets DNCErrorCheck to 0, which goes out inverted as
    // "DNC,120,1,2".
    QTest::newRow("xon/xoff, modal start at N120 without CNC checking, third feed option")
        << 0 << sampleProgram(500) << false << 1 << 1 << false
        << "command: DNC,120,1,2 sb=120 ec=1 fo=2"
        << "120,0,2";
}

void tst_RunDnc::streamsTheProgram()
{
    QFETCH(int, protocol);
    QFETCH(QByteArray, document);
    QFETCH(bool, runMoreThanOnce);
    QFETCH(int, loops);
    QFETCH(int, passes);
    QFETCH(bool, paced);
    QFETCH(QString, command);
    QFETCH(QString, arguments);
    QVERIFY(!document.isEmpty());
    // Only rows with arguments change the starting block, error check and option; every other row
    // keeps the defaults that produce "DNC,0,0,0".
    if (!arguments.isEmpty()) {
        const QStringList f = arguments.split(',');
        m_settings.DNCStartingBlock = true;
        m_settings.txtNWord = f[0];
        m_settings.DNCErrorCheck = qint16(f[1].toInt());
        m_settings.DNCOption = qint16(f[2].toInt());
    }

    QVERIFY(startSim(paced ? QStringList() : QStringList{"--rate", "0"}));
    m_settings.DNCProtocol = qint16(protocol);
    m_settings.runMoreThanOnce = runMoreThanOnce;
    m_settings.DNCLoop = loops;
    QStringList labels;
    // The second lambda runs while the transfer is in progress and keeps only the first labels
    // seen once the status window is visible.
    whileRunning([&] { dnc(document); },
                 [&] {
                     if (m_status->isVisible() && labels.isEmpty())
                         labels << m_status->statusLabel() << m_status->protocolLabel();
                 });

    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages[0].text, Complete);
    QCOMPARE(m_host->messages[0].icon, MsgIcon::None);
    QCOMPARE(labels, (QStringList{"Status: DNC'ing Data To CNC",
                                  protocol ? "Protocol: X Modem" : "Protocol: XON/XOFF"}));
    const int chunks = int(padded(document).size() / 128);
    // Each Xmodem block counts 132 bytes on the wire (SOH, number, complement, 128 data bytes,
    // checksum), while each XON/XOFF chunk counts only its 128 data bytes.
    QCOMPARE(m_status->TotalBytes, chunks * passes * (protocol ? 132 : 128));
    // FileLength is the document size multiplied by the loop count when running more than once, so
    // 1000 bytes over three loops gives 3000.
    QCOMPARE(m_status->FileLength, document.size() * (runMoreThanOnce ? loops : 1));
    // Each pass takes one from DNCLoop when running more than once; otherwise the run leaves the
    // setting as it was.
    QCOMPARE(m_settings.DNCLoop, runMoreThanOnce ? loops - passes : loops);
    verifyCleanedUp();

    // Waiting for the simulator's end line before stopping it makes sure the capture below is
    // complete; on failure every simulator line is printed.
    QVERIFY2(m_sim->waitForLine(QStringLiteral("dnc end:")), qPrintable(m_sim->lines().join('|')));
    QVERIFY(m_sim->stop());
    // All passes go out under a single DNC command, never one command per pass.
    QCOMPARE(m_sim->countLines(QStringLiteral("command: DNC")), 1);
    QVERIFY2(!m_sim->line(command).isEmpty(), qPrintable(m_sim->lines().join('|')));
    // The passes reach the control as one stream, nothing between them.
    QCOMPARE(m_sim->capture(), padded(document).repeated(passes));
    // Only a paced XON/XOFF row has to show the control actually throttling the line.
    if (paced && protocol == 0)
        QVERIFY(m_sim->countLines(QStringLiteral("xoff:")) >= 1);
}

void tst_RunDnc::xmodemBlocksOneByOne_data()
{
    addColumns<QByteArray, QStringList, QList<int>>({"document", "args", "refused"});

    QByteArray everyByte;
    for (int c = 0; c < 256; ++c)
        everyByte += char(c);
    // 768 + 3 = 771 bytes pad to 896, so the seventh block holds 3 bytes of data plus padding, and
    // the checksums cover every byte value.
    QTest::newRow("every byte value, short last block")
        << everyByte.repeated(3) + "END" << QStringList() << QList<int>();
    QTest::newRow("NAK'd blocks are sent again unchanged")
        << sampleProgram(1000) << QStringList{"--nak-blocks", "2,5"} << QList<int>{2, 5};
    QTest::newRow("a C before each ACK is ignored")
        << sampleProgram(1000) << QStringList{"--noise-before-ack"} << QList<int>();
    // 300 blocks: the numbers run 254, 255, 0, 1, 2.
    QTest::newRow("block numbers past 255")
        << sampleProgram(300 * 128 - 5) << QStringList() << QList<int>();
}

void tst_RunDnc::xmodemBlocksOneByOne()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, args);
    QFETCH(QList<int>, refused);

    QVERIFY(startSim(QStringList{"--rate", "0"} + args));
    m_settings.DNCProtocol = 1;
    dnc(document);

    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages[0].text, Complete);
    verifyCleanedUp();
    QVERIFY(m_sim->waitForLine(QStringLiteral("dnc end:")));
    QVERIFY(m_sim->stop());

    const QByteArray data = padded(document);
    const int count = int(data.size() / 128);
    QCOMPARE(m_sim->capture(), data);
    QCOMPARE(m_status->TotalBytes, count * 132);

    QList<int> refusedSeen;
    int accepted = 0;
    // Going through every reported attempt, refused ones included, checks that a retry repeats the
    // very same frame.
    for (const BlockLine &b : blockLines(m_sim->lines())) {
        // Every attempt, the refused ones included, carries the block's own
        // number, complement and checksum.
        const int expectedNumber = b.block % 256;
        QCOMPARE(b.number, expectedNumber);
        QCOMPARE(b.complement, 255 - expectedNumber);
        int sum = 0;
        // The checksum is the sum of the block's 128 padded data bytes modulo 256, so any padding
        // in a short last block is included.
        for (char c : data.mid((b.block - 1) * 128, 128))
            sum += uchar(c);
        QCOMPARE(b.checksum, sum % 256);
        // Accepted blocks have to arrive in the order 1, 2, 3 … with none skipped or repeated; any
        // other verdict has to be a refusal the simulator asked for.
        if (b.verdict == QLatin1String("accepted")) {
            QCOMPARE(b.block, ++accepted);
        } else {
            QCOMPARE(b.verdict, QStringLiteral("refused asked"));
            refusedSeen << b.block;
        }
    }
    QCOMPARE(accepted, count);
    QCOMPARE(refusedSeen, refused);
    // With no refused attempts in this row, entry i is block i + 1, so entry 255 is block 256,
    // whose number wraps to 0 with complement 255.
    if (count > 257) {
        const QList<BlockLine> lines = blockLines(m_sim->lines());
        QCOMPARE(lines[254].number, 255);
        QCOMPARE(lines[255].number, 0);
        QCOMPARE(lines[255].complement, 255);
        QCOMPARE(lines[256].number, 1);
    }
}

void tst_RunDnc::canFromTheControl_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("xmodem: CAN in place of the answer to block 5")
        << 1 << QStringList{"--rate", "0", "--cancel-after", "5"};
    // Paced, so that the program is far from its end when the CAN comes.
    QTest::newRow("xon/xoff: CAN after 3000 bytes")
        << 0 << QStringList{"--rate", "2000", "--cancel-after", "3000"};
}

void tst_RunDnc::canFromTheControl()
{
    QFETCH(int, protocol);
    QFETCH(QStringList, args);

    // 400000 bytes, so the CAN arrives long before the program could end.
    const QByteArray document = sampleProgram(400000);
    QVERIFY(startSim(args));
    m_settings.DNCProtocol = qint16(protocol);
    dnc(document);

    // The control's own operator ended the run: it waits for nothing more.
    QVERIFY2(m_host->messages.isEmpty(), qPrintable(m_host->messages.value(0).text));
    // A run the control cancels is not remembered as unfinished, so the next DNC on this port asks
    // nothing.
    QVERIFY(!m_unfinished.find(m_sim->portPath()));
    QVERIFY(m_status->progressEnabled());
    verifyCleanedUp();
    QVERIFY(m_sim->waitForLine(QStringLiteral("dnc end:")));
    QVERIFY(m_sim->stop());
    QCOMPARE(m_sim->countLines(QStringLiteral("cancel:")), 1);
    QVERIFY2(m_sim->line(QStringLiteral("dnc end:")).contains(QStringLiteral("reason=closed")),
             qPrintable(m_sim->line(QStringLiteral("dnc end:"))));
    // Xmodem: the CAN replaces the reply to block 5, so 4 × 132 = 528 bytes are counted, 4 × 128 =
    // 512 are stored, and the fifth attempt is reported as cancelled.
    if (protocol == 1) {
        // The block that drew the CAN was the last one sent.
        QCOMPARE(m_status->TotalBytes, 4 * 132);
        const QList<BlockLine> lines = blockLines(m_sim->lines());
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.last().verdict, QStringLiteral("cancelled"));
        QCOMPARE(m_sim->capture(), padded(document).left(4 * 128));
    } else {
        QVERIFY(m_status->TotalBytes < document.size() / 2);
        // XON/XOFF: the control stored exactly the 3000 bytes it took before it sent CAN.
        QCOMPARE(m_sim->capture(), document.left(3000));
    }
}

void tst_RunDnc::operatorCancel_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("button");
    QTest::newRow("xon/xoff, Cancel button") << 0 << true;
    QTest::newRow("xmodem, Cancel button") << 1 << true;
    // As the main window asks when it closes during a transfer.
    QTest::newRow("xmodem, stop flag set directly") << 1 << false;
}

void tst_RunDnc::operatorCancel()
{
    QFETCH(int, protocol);
    QFETCH(bool, button);

    const QByteArray document = sampleProgram(400000);
    // The control's pace keeps the run going long after the Cancel.
    QVERIFY(startSim({"--rate", "2000"}));
    m_settings.DNCProtocol = qint16(protocol);
    // Cancels once 3000 bytes have been counted, using either the button or the stop flag, and
    // returns the count at that moment.
    const qint32 countedAtCancel =
        stopOnceCounted(3000, button ? Stop::CancelButton : Stop::StopFlag, [&] { dnc(document); });

    verifyStoppedAt(countedAtCancel, document.size());
    verifyCleanedUp();
    QVERIFY(m_sim->waitForLine(QStringLiteral("dnc end:")));
    QVERIFY(m_sim->stop());
    const QByteArray stored = m_sim->capture();
    QVERIFY(padded(document).startsWith(stored));
    // Nothing counted went unsent, nothing after the Cancel went out: at
    // most the block on its way when the Cancel came.
    const int sentBytes = protocol ? countedAtCancel / 132 * 128 + 128 : countedAtCancel;
    QVERIFY2(stored.size() <= sentBytes, qPrintable(QString::number(stored.size())));
}

void tst_RunDnc::nextDncAfterACancel_data()
{
    // answer: MsgAnswer; -1: no question expected
    addColumns<bool, int, int>({"samePort", "answer", "protocol"});

    QTest::newRow("same port, Cancel: nothing sent") << true << int(MsgAnswer::Cancel) << 0;
    QTest::newRow("same port, OK: the run goes on") << true << int(MsgAnswer::Ok) << 1;
    QTest::newRow("another port: not asked") << false << -1 << 0;
}

void tst_RunDnc::nextDncAfterACancel()
{
    QFETCH(bool, samePort);
    QFETCH(int, answer);
    QFETCH(int, protocol);

    QVERIFY(startSim({"--rate", "0"}));
    const QString device = samePort ? m_sim->portPath() : QStringLiteral("/dev/ttyNCOrvexOther3");
    // Records an unfinished transfer of 3000 of 400000 bytes on the device, either the simulator's
    // port or one the run never uses.
    m_unfinished.remember(device, 3000, 400000);
    if (answer >= 0)
        m_host->answer(MsgAnswer(answer));
    bool portOpenWhileAsked = true;
    // Records whether the port was open while the first message, the question, was on screen.
    m_host->whileShown = [&] {
        if (m_host->messages.size() == 1)
            portOpenWhileAsked = m_port->portOpen();
    };
    m_settings.DNCProtocol = qint16(protocol);
    m_settings.runMoreThanOnce = true;
    m_settings.DNCLoop = 2;
    const QByteArray document = sampleProgram(1000);
    dnc(document);

    // The run goes ahead on OK and also when no question is asked (-1).
    const bool sent = answer != int(MsgAnswer::Cancel);
    if (answer >= 0) {
        QCOMPARE(m_host->messages.value(0).text, UnfinishedTransferQuestion(device, 3000, 400000));
        QCOMPARE(m_host->messages[0].buttons, MsgButtons::OkCancel);
        QVERIFY2(!portOpenWhileAsked, "asked after the port opened");
    }
    // A question followed by a run gives two messages and a refused question gives one; without a
    // question only the completion message is shown.
    QCOMPARE(m_host->messages.size(), answer >= 0 ? 1 + int(sent) : 1);
    if (sent)
        QCOMPARE(m_host->messages.last().text, Complete);
    // Nothing of a refused run is touched, not even its loop count.
    QCOMPARE(m_settings.DNCLoop, sent ? 0 : 2);
    // The record stays when the run was refused or was on another port; only a run that went ahead
    // on the same port clears it.
    QCOMPARE(bool(m_unfinished.find(device)), !sent || !samePort);
    // A refused run never set the port up: its handshaking is as it began.
    if (sent)
        verifyCleanedUp();
    else
        LinkFixture::verifyCleanedUp();

    if (sent)
        QVERIFY(m_sim->waitForLine(QStringLiteral("dnc end:")));
    QVERIFY(m_sim->stop());
    // The simulator may miss an open of its line, never invent one.
    QVERIFY(m_sim->countLines(QStringLiteral("line: opened")) <= (sent ? 1 : 0));
    QCOMPARE(m_sim->capture(), sent ? padded(document).repeated(2) : QByteArray());
}

void tst_RunDnc::cancelEndsAnEndlessNakLoop_data()
{
    twoWays("byState", "Cancel button", "TransferState set to 0");
}

// Every block is NAK'd by ScriptedPort, so only a cancel can end the run; the cancel comes from
// inside the 20th block's callback.
void tst_RunDnc::cancelEndsAnEndlessNakLoop()
{
    QFETCH(bool, byState);
    ScriptedPort port;
    CncLink link{port, *m_host, *m_status, m_state, *m_temp};
    int blocksAtCancel = -1;
    port.onBlock = [&] {
        if (port.blocks == 20) {
            blocksAtCancel = port.blocks;
            if (byState)
                m_state = 0;
            else
                m_status->cancel();
        }
    };
    m_settings.DNCProtocol = 1;
    const QByteArray document = sampleProgram(1000);
    RunDnc(link, m_settings,
           [&](const QString &path, QString *) { return writeFile(path, document); });

    QCOMPARE(blocksAtCancel, 20);
    // Still 20 afterwards: no frame was written once the cancel was seen.
    QCOMPARE(port.blocks, 20);
    // Nothing counts because no block was ever acknowledged.
    QCOMPARE(m_status->TotalBytes, 0);
    // The control was told to start and got no block it took: it may still
    // wait for the first.
    QCOMPARE(m_host->messages.size(), byState ? 0 : 1);
    if (!byState)
        QCOMPARE(m_host->messages[0].text, CancelledTransferText(0, document.size()));
    QCOMPARE(m_state, qint16(0));
    QVERIFY(!port.portOpen());
    QVERIFY(!m_status->isVisible());
    QVERIFY(!QFile::exists(m_temp->programFile()));
}

void tst_RunDnc::canDuringTheStartPause_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("xon/xoff") << 0;
    QTest::newRow("xmodem") << 1;
}

void tst_RunDnc::canDuringTheStartPause()
{
    QFETCH(int, protocol);

    // The control's operator aborts as soon as the run is announced: the
    // abort must not vanish with the input the pause drops.
    ScriptedPort port;
    // CAN comes right after the control's line end, inside the run's opening pause.
    port.answerToStart = QByteArray("\r\n") + Can;
    CncLink link{port, *m_host, *m_status, m_state, *m_temp};
    m_settings.DNCProtocol = qint16(protocol);
    RunDnc(link, m_settings,
           [&](const QString &path, QString *) { return writeFile(path, sampleProgram(1000)); });

    // Nothing written after the DNC command proves the run saw the CAN and sent no data.
    QVERIFY2(port.afterStart.isEmpty(), port.afterStart.left(40).constData());
    QCOMPARE(m_status->TotalBytes, 0);
    QVERIFY(m_host->messages.isEmpty());
    QCOMPARE(m_state, qint16(0));
    QVERIFY(!port.portOpen());
    QVERIFY(!m_status->isVisible());
    QVERIFY(!QFile::exists(m_temp->programFile()));
}

void tst_RunDnc::waitXmodemReply_data()
{
    addColumns<QByteArray, int, bool>({"arrived", "reply", "canceled"});

    QTest::newRow("ACK") << QByteArray(1, Ack) << int(Ack) << false;
    QTest::newRow("NAK") << QByteArray(1, Nak) << int(Nak) << false;
    QTest::newRow("C before the ACK is ignored") << QByteArray("C") + Ack << int(Ack) << false;
    QTest::newRow("bytes after the ACK are dropped")
        << QByteArray(1, Ack) + "xyz" + Nak << int(Ack) << false;
    QTest::newRow("bytes after the NAK are dropped")
        << QByteArray(1, Nak) + Ack + "C" << int(Nak) << false;
    QTest::newRow("CAN stops the run") << QByteArray(1, Can) << int(Nak) << true;
    // CAN wins even behind other bytes and ahead of an ACK, and the reply returned is then NAK.
    QTest::newRow("CAN among other bytes") << QByteArray("C\x01") + Can + Ack << int(Nak) << true;
}

void tst_RunDnc::waitXmodemReply()
{
    QFETCH(QByteArray, arrived);
    QFETCH(int, reply);
    QFETCH(bool, canceled);

    ScriptedPort port;
    // The port is opened and preloaded with the reply bytes, so WaitXmodemReply reads them
    // straight away without any transfer around it.
    port.setPortOpen(true);
    port.received = arrived;
    CncLink link{port, *m_host, *m_status, m_state, *m_temp};
    // Sets a running state, a visible status window and disabled progress, so that the changes a
    // CAN makes can be seen.
    m_state = 3;
    m_status->show();
    m_status->setProgressEnabled(false);

    QCOMPARE(int(WaitXmodemReply(link)), reply);
    QCOMPARE(m_status->TransferCanceled, canceled);
    QCOMPARE(m_status->isVisible(), !canceled);
    QCOMPARE(m_status->progressEnabled(), canceled);
    // After an ACK or NAK, the bytes behind it are dropped from the input as well.
    if (!canceled)
        QVERIFY2(port.received.isEmpty(), port.received.toHex().constData());
}

void tst_RunDnc::probeFailure_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("xon/xoff") << 0;
    QTest::newRow("xmodem") << 1;
}

void tst_RunDnc::probeFailure()
{
    QFETCH(int, protocol);
    // A silent simulator never answers the probe: the run sends BYE once and no DNC command.
    QVERIFY(startSim({"--silent"}));
    m_settings.DNCProtocol = qint16(protocol);
    dnc(sampleProgram(500));

    verifyNoContact();
    verifyCleanedUp();
    QVERIFY(m_sim->stop());
    QCOMPARE(m_sim->countLines(QStringLiteral("command: BYE")), 1);
    QCOMPARE(m_sim->countLines(QStringLiteral("command: DNC")), 0);
}

// An empty document ends the run before any command, without showing any message.
void tst_RunDnc::emptyDocumentEndsSilently()
{
    QVERIFY(startSim({}));
    dnc(QByteArray());
    QVERIFY(m_host->messages.isEmpty());
    verifyCleanedUp();
    QVERIFY(m_sim->stop());
    QCOMPARE(m_sim->countLines(QStringLiteral("command:")), 0);
}

void tst_RunDnc::hooks_data()
{
    // calls: E embedded, P preparation, 3 the 32 MP start
    addColumns<bool, bool, bool, bool, bool, QString, QByteArray, bool>(
        {"rs422", "embeddedDisabled", "prepDisabled", "embeddedOk", "with32MP", "calls", "stored",
         "complete"});

    // What the test preparation makes from the text the test embedded-file hook wrote, padded to
    // one 128-byte chunk.
    const QByteArray prepared = padded("%\r\nN1 G0 EMBEDDED\r\n%\r\n");
    QTest::newRow("embedded files, then preparation")
        << false << false << false << true << false << "EP" << prepared << true;
    QTest::newRow("both disabled: the document as it is")
        << false << true << true << true << false << "" << padded("EMBED\r\n") << true;
    // A refused embedded-file expansion stops the run before preparation and shows no message.
    QTest::newRow("embedded file refused: nothing sent")
        << false << false << false << false << false << "E" << QByteArray() << false;
    // RS-422 forces preparation even with both steps disabled, then calls the 32 MP start, and the
    // protocol setting is left at Xmodem (1).
    QTest::newRow("32 MP mode prepares even when disabled and uses Xmodem")
        << true << true << true << true << true << "P3" << padded("%\r\nEMBED\r\n%\r\n") << true;
    // Without a 32 MP start hook the run stops after preparation and shows one message.
    QTest::newRow("32 MP mode without its start: nothing sent")
        << true << true << true << true << false << "P" << QByteArray() << false;
}

void tst_RunDnc::hooks()
{
    QFETCH(bool, rs422);
    QFETCH(bool, embeddedDisabled);
    QFETCH(bool, prepDisabled);
    QFETCH(bool, embeddedOk);
    QFETCH(bool, with32MP);
    QFETCH(QString, calls);
    QFETCH(QByteArray, stored);
    QFETCH(bool, complete);

    QVERIFY(startSim({"--rate", "0"}));
    m_settings.RS422 = rs422;
    m_settings.embeddedFilesDisabled = embeddedDisabled;
    m_settings.prepDisabled = prepDisabled;
    m_settings.DNCProtocol = 0;
    QString called;
    DncHooks hooks;
    hooks.ExpandEmbeddedFiles = [&](CncLink &link) {
        called += 'E';
        // Replaces the program file with fixed text, so later steps only see what this hook wrote.
        return embeddedOk && writeFile(link.temp.programFile(), "N1 G0 EMBEDDED\r\n");
    };
    hooks.PrepareNcProgram = [&](CncLink &link) {
        called += 'P';
        QFile f(link.temp.programFile());
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray body = f.readAll();
        f.close();
        // Wraps the current program file in "%" lines, which the stored expectations above rely
        // on.
        return writeFile(link.temp.programFile(), "%\r\n" + body + "%\r\n");
    };
    if (with32MP) {
        // Stands in for the synchronisation and the parameter frame: a
        // text-mode control takes "DNCX" in their place.
        hooks.Start32MPDnc = [&](CncLink &link) {
            called += '3';
            // Opens the port itself at 19200,n,8,1 before sending, since the hook stands in for
            // the run's own set-up of the link.
            link.port.setSettings(QStringLiteral("19200,n,8,1"));
            link.port.setPortOpen(true);
            link.port.output("DNCX,0,1,0\r\n");
            return true;
        };
    }
    dnc("EMBED\r\n", hooks);

    QCOMPARE(called, calls);
    // The protocol is left set to Xmodem after an RS-422 run and is otherwise unchanged.
    QCOMPARE(m_settings.DNCProtocol, qint16(rs422 ? 1 : 0));
    QCOMPARE(m_host->messages.size(), complete || (rs422 && !with32MP) ? 1 : 0);
    if (complete)
        QCOMPARE(m_host->messages[0].text, Complete);
    verifyCleanedUp();
    if (complete)
        QVERIFY(m_sim->waitForLine(QStringLiteral("dnc end:")));
    QVERIFY(m_sim->stop());
    if (!complete)
        QCOMPARE(m_sim->countLines(QStringLiteral("command:")), 0);
    QCOMPARE(m_sim->capture(), stored);
}

void tst_RunDnc::portFailures_data()
{
    addColumns<QString, int, QString>({"failure", "protocol", "reason"});
    QTest::newRow("missing device") << "missing" << 1 << "no such device";
    QTest::newRow("device in use") << "busy" << 0 << "in use";
    QTest::newRow("vanishing during xon/xoff") << "vanish" << 0 << "connection was lost";
    QTest::newRow("vanishing during xmodem") << "vanish" << 1 << "connection was lost";
}

void tst_RunDnc::portFailures()
{
    QFETCH(QString, failure);
    QFETCH(int, protocol);
    QFETCH(QString, reason);

    QVERIFY(startSim({"--rate", "2000"}));
    // A second device on the same map, used only to hold COM 2 open for the "busy" row.
    SerialDevice other(&m_map);
    QString device = m_sim->portPath();
    if (failure == QLatin1String("missing")) {
        device = QStringLiteral("/dev/ttyNCOrvexMissing2");
        // Points COM 2 at a path that does not exist; the message is expected to start with this
        // path.
        m_map.setDevice(2, device);
    } else if (failure == QLatin1String("busy")) {
        other.setCommPort(2);
        other.setPortOpen(true);
    }
    m_settings.DNCProtocol = qint16(protocol);
    // Once 3000 bytes are counted, the "vanish" rows stop the simulator in the middle of the
    // transfer; the other rows do nothing at that point.
    actOnceCounted(
        3000,
        [&] {
            if (failure == QLatin1String("vanish"))
                m_sim->stop();
        },
        [&] { dnc(sampleProgram(400000)); });

    QCOMPARE(m_host->messages.size(), 1);
    const QString text = m_host->messages[0].text;
    // Every failure gives one critical message that names the device and the reason.
    QVERIFY2(text.startsWith(device), qPrintable(text));
    QVERIFY2(text.contains(reason), qPrintable(text));
    QCOMPARE(m_host->messages[0].icon, MsgIcon::Critical);
    verifyCleanedUp();
}

QTEST_GUILESS_MAIN(tst_RunDnc)
#include "tst_rundnc.moc"

void tst_RunDnc::bytesA7BitLineCannotCarry_data()
{
    // protocol: 0 Xon/Xoff, 1 Xmodem, 2 32 MP
    // prep empty: "Disable Preparatory and Finish Line Data"
    // answer -1: no question expected
    // reached: "all", "nothing", "32 MP start"
    addColumns<int, QByteArray, QByteArray, int, QString, QString>(
        {"protocol", "document", "prep", "answer", "question", "reached"});

    // The byte on the third line of the editor, after a line ended by LF
    // alone, as it counts lines.
    const QByteArray e9 = "%\r\nN10 G0 X0\nN20 (\xE9)\r\nN30 M30\r\n%\r\n";
    // The same program without the 0xE9 byte, used as the case that raises no question.
    const QByteArray clean = "%\r\nN10 G0 X0\nN20 G1 X1\r\nN30 M30\r\n%\r\n";
    const int ok = int(MsgAnswer::Ok), cancel = int(MsgAnswer::Cancel);
    QTest::newRow("clean program: no question") << 0 << clean << QByteArray() << -1 << ""
                                                << "all";
    QTest::newRow("0xE9 on line 3, Cancel: nothing reaches the control")
        << 0 << e9 << QByteArray() << cancel << "Line 3 holds byte 0xE9,"
        << "nothing";
    QTest::newRow("0xE9 on line 3, OK: sent")
        << 0 << e9 << QByteArray() << ok << "Line 3 holds byte 0xE9,"
        << "all";
    // XON, XOFF and CAN are refused as well, because under XON/XOFF the control would read them as
    // flow or cancel signals.
    QTest::newRow("XON") << 0 << QByteArray("%\r\nN10 G0\x11\r\n%\r\n") << QByteArray() << cancel
                         << "Line 2 holds byte 0x11 (XON),"
                         << "nothing";
    QTest::newRow("XOFF") << 0 << QByteArray("N10 G0\rN20\x13\r\n") << QByteArray() << cancel
                          << "Line 2 holds byte 0x13 (XOFF),"
                          << "nothing";
    QTest::newRow("CAN") << 0 << QByteArray("N10 G0\x18\r\n") << QByteArray() << cancel
                         << "Line 1 holds byte 0x18 (CAN),"
                         << "nothing";
    QTest::newRow("behind preparatory lines: the editor's line and the line as sent")
        << 0 << e9 << QByteArray("G90") << cancel << "Line 3 (line 5 as sent) holds byte 0xE9,"
        << "nothing";
    QTest::newRow("in the preparatory lines")
        << 0 << clean << QByteArray("G90\r\n(\xE9)") << cancel
        << "Line 3 as sent, in the preparatory lines, holds byte 0xE9,"
        << "nothing";
    // Only XON/XOFF rows ask; Xmodem and the 32 MP path send the same bytes with no question.
    QTest::newRow("xmodem, same program: no question") << 1 << e9 << QByteArray() << -1 << ""
                                                       << "all";
    QTest::newRow("32 MP, same program: no question") << 2 << e9 << QByteArray() << -1 << ""
                                                      << "32 MP start";
}

void tst_RunDnc::bytesA7BitLineCannotCarry()
{
    QFETCH(int, protocol);
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, prep);
    QFETCH(int, answer);
    QFETCH(QString, question);
    QFETCH(QString, reached);

    ScriptedPort port;
    port.blockAnswer = QByteArray(1, Ack);
    CncLink link{port, *m_host, *m_status, m_state, *m_temp};
    // The 32 MP rows run as XON/XOFF with RS-422 on, which sends the run down the 32 MP path.
    m_settings.DNCProtocol = qint16(protocol == 1 ? 1 : 0);
    m_settings.RS422 = protocol == 2;
    m_settings.prepDisabled = prep.isEmpty();
    DncHooks hooks;
    // The real preparation: the bytes it writes are the ones looked at.
    PrepareSettings prepare;
    prepare.RS422 = m_settings.RS422;
    prepare.txtPrepData = QString::fromLatin1(prep);
    // Uses the real preparation with the row's settings captured by value, so the bytes it writes
    // are the ones checked.
    hooks.PrepareNcProgram = PrepareHooks::prepareNcProgram([prepare] { return prepare; });
    int started32 = 0;
    // Stands in for a synchronisation the operator cancels.
    hooks.Start32MPDnc = [&](CncLink &l) {
        ++started32;
        l.transferState = 0;
        return false;
    };
    if (answer >= 0)
        m_host->answer(MsgAnswer(answer));
    RunDnc(
        link, m_settings, [&](const QString &path, QString *) { return writeFile(path, document); },
        hooks);

    verifySevenBitQuestion(question);
    // The preparation looked at the bytes as it wrote them: the prepared
    // program is not read once more before it goes.
    if (!prep.isEmpty())
        QVERIFY(link.prepared.scanned);

    if (reached == QLatin1String("nothing")) {
        // The port was never opened, so the question and the Cancel both came before any contact
        // with the control.
        QCOMPARE(port.opens, 0);
        QVERIFY(port.afterStart.isEmpty());
        QCOMPARE(m_host->messages.size(), 1); // the question, and nothing after it
        QCOMPARE(m_status->TotalBytes, 0);
    } else if (reached == QLatin1String("all")) {
        QCOMPARE(m_host->messages.last().text, Complete);
        // In the e9 rows these 8 bytes run from "N20" through the 0xE9 byte and its line end, so
        // the byte went out unchanged.
        QVERIFY(port.afterStart.contains(document.mid(document.indexOf("N20"), 8)));
        QVERIFY(port.afterStart.contains("N30 M30"));
    } else {
        QCOMPARE(started32, 1);
    }
    // Each row, whichever way it ends, has to leave the state cleared, the port closed, the window
    // hidden and the program file removed.
    QCOMPARE(m_state, qint16(0));
    QVERIFY(!port.portOpen());
    QVERIFY(!m_status->isVisible());
    QVERIFY(!QFile::exists(m_temp->programFile()));
}
