/*
 * Tests the 32 MP link at three levels. Framing functions and the check character are compared
 * with hand-worked bytes. The line reader is fed in-memory programs to check how it splits line
 * ends. Whole transfers run against the simulator process, against a pseudo-terminal control
 * played by a lambda, or against a ScriptedLink whose port answers through a function and whose
 * clock steps on each yield. The fixture's setUpLink and tearDownLink bracket every test. send is
 * the common route into SendToCnc32MP, with the document written to whatever path the transfer
 * asks for.
 */
#include "SharedPrograms.h"
#include "link/Mp32.h"
#include "link/RunDnc.h"
#include "options/LinkOptions.h"
#include "prepare/DncChoices.h"

#include "../options/SteppingHost.h"
#include "LinkFixture.h"
#include "PtyControl.h"
#include "ScriptedPort.h"
#include "TestTables.h"

#include <QBuffer>
#include <QtTest>

#include <memory>

namespace
{
const QString Complete = QStringLiteral("Transfer Complete");

// The lines of a program as the control stores them, each with CR LF.
QByteArray storedLines(QByteArray program)
{
    program.replace("\r\n", "\n");
    program.replace("\n\r", "\n");
    if (!program.endsWith('\n'))
        program += '\n';
    program.replace("\n", "\r\n");
    return program;
}

// Each int is cut to one char, so codes above 127 can be written plainly.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += char(v);
    return out;
}

// A control played by a function, on a clock that runs a tenth of a second
// per yield: for the long waits and exact moments a real line cannot give
// in a test.
struct ScriptedLink {
    // Members are built in declaration order. status's clock reads host, and link binds references
    // to port, host, status, state and temp, so link must stay last.
    ScriptedPort port;
    SteppingHost host;
    TransferStatus status{[this] { return host.now(); }};
    TempFiles temp{QStringLiteral("NCOrvex")};
    qint16 state = 0;
    CncLink link{port, host, status, state, temp};
};
} // namespace

// The 32 MP framing, and sending and DNC against the simulated 32 MP control.
class tst_Mp32 : public QObject, private LinkFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void checkChar_data();
    void checkChar();
    void frames_data();
    void frames();
    void lineEnds_data();
    void lineEnds();

    void download_data();
    void download();
    void refusedBeforeSync_data();
    void refusedBeforeSync();
    void cancelWhileTheControlIsSilent();
    void silentControlIsReported();
    void dnc();
    void dncParameterFrameFollowsTheBox_data();
    void dncParameterFrameFollowsTheBox();
    void synchronisationWaits_data();
    void synchronisationWaits();

private:
    // The silence limit is a parameter so that tests of an unanswering control can shorten it.
    void send(const QByteArray &document, double silence = Mp32::SilenceSeconds);
};

void tst_Mp32::init()
{
    setUpLink();
}

void tst_Mp32::cleanup()
{
    tearDownLink();
}

void tst_Mp32::send(const QByteArray &document, double silence)
{
    SendSettings settings;
    settings.COM = SimCom;
    settings.RS422 = true;
    // The port and the settings name the same device, the simulator's COM.
    m_port->setCommPort(SimCom);
    SendToCnc32MP(
        *m_link, settings,
        [&](const QString &path, QString *) { return writeFile(path, document); }, silence);
}

void tst_Mp32::checkChar_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("expected");
    // 55 + sum of the codes, modulo 256, worked out by hand.
    QTest::newRow("G0 X1 CR: 55+71+48+32+88+49+13 = 356 -> 100") << QByteArray("G0 X1\r") << 100;
    QTest::newRow("empty: 55") << QByteArray() << 55;
    QTest::newRow("wraps: 55+255 = 310 -> 54") << bytes({255}) << 54;
    // A check of 0, 14, 15, 16 or 18 travels as 86, 87, 88, 85 or 89, while 17 and 13 go
    // unchanged. For example 201 + 55 = 256 wraps to 0, which is sent as 86.
    QTest::newRow("0 is sent as 86: 55+201") << bytes({201}) << 86;
    QTest::newRow("14 is sent as 87: 55+215") << bytes({215}) << 87;
    QTest::newRow("15 is sent as 88: 55+216") << bytes({216}) << 88;
    QTest::newRow("DLE 16 is sent as 85: 55+217") << bytes({217}) << 85;
    QTest::newRow("DC2 18 is sent as 89: 55+219") << bytes({219}) << 89;
    QTest::newRow("17 stays: 55+218") << bytes({218}) << 17;
    QTest::newRow("13 stays: 55+214") << bytes({214}) << 13;
}

void tst_Mp32::checkChar()
{
    QFETCH(QByteArray, text);
    QFETCH(int, expected);
    // Both sides are compared as quint8, so the signedness of char plays no part.
    QCOMPARE(quint8(Mp32::GetCheckChar(text)), quint8(expected));
}

void tst_Mp32::frames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");
    // The first byte counts the whole frame, itself included: 1 + 5 text + CR + check = 8. The
    // check covers the text and CR only: for the empty line, 55 + 13 = 68.
    QTest::newRow("line G0 X1") << Mp32::lineFrame("G0 X1")
                                << QByteArray("\x08G0 X1\r") + char(100);
    QTest::newRow("empty line") << Mp32::lineFrame("") << bytes({3, 13, 68});
    // Here the check covers every byte after the length: 55 + 27 + 2 = 84, and for the end frame
    // 55 + 27 + 0 = 82.
    QTest::newRow("start") << Mp32::startFrame() << bytes({4, 27, 2, 84});
    QTest::newRow("end") << Mp32::endFrame() << bytes({4, 27, 0, 82});
    // Both flags travel inverted: error check on gives 0 and no modal start gives 1. The check is
    // 55 + 27 + 8 + 2 + 0 + 1 = 93.
    QTest::newRow("dnc: option 2, error check on CNC, no modal start")
        << Mp32::dncParameterFrame(2, true, false) << bytes({7, 27, 8, 2, 0, 1, 93});
    QTest::newRow("dnc: option 3, no error check, modal start")
        << Mp32::dncParameterFrame(3, false, true) << bytes({7, 27, 8, 3, 1, 0, 94});
    // The request argument is not the byte sent: 1 and 2 go as themselves, but 3 goes as 0.
    QTest::newRow("request tool data") << Mp32::uploadRequest(1) << bytes({5, 27, 3, 1, 86});
    QTest::newRow("request all programs") << Mp32::uploadRequest(3) << bytes({5, 27, 3, 0, 85});
    QTest::newRow("request current program") << Mp32::uploadRequest(2) << bytes({5, 27, 3, 2, 87});
}

void tst_Mp32::frames()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    QCOMPARE(frame, expected);
}

void tst_Mp32::lineEnds_data()
{
    // endLength is 2 for CR LF or LF CR, 1 for a lone LF and 0 where the data ends. A lone CR
    // stays in the text.
    addColumns<QByteArray, QByteArrayList, QList<int>>({"program", "lines", "ends"});

    QTest::newRow("CR LF, LF CR, lone LF")
        << QByteArray("G0 X1\r\nG1\n\rM30\n") << QByteArrayList{"G0 X1", "G1", "M30"}
        << QList<int>{2, 2, 1};
    QTest::newRow("lone CR is a character")
        << QByteArray("A\rB\r\n") << QByteArrayList{"A\rB"} << QList<int>{2};
    QTest::newRow("last line without a line end")
        << QByteArray("N1\r\n%") << QByteArrayList{"N1", "%"} << QList<int>{2, 0};
    QTest::newRow("empty lines") << QByteArray("\r\n\n\r\n") << QByteArrayList{"", "", ""}
                                 << QList<int>{2, 2, 1};
    // 999 characters and an LF fill the first piece; its CR comes with the next.
    QTest::newRow("LF CR split between pieces")
        << QByteArray(999, 'x') + "\n\rN2\n\r" << QByteArrayList{QByteArray(999, 'x'), "N2"}
        << QList<int>{2, 2};
    QTest::newRow("line longer than a piece")
        << QByteArray(2500, 'y') + "\r\n"
        << QByteArrayList{QByteArray(2500, 'y')} << QList<int>{2};
}

void tst_Mp32::lineEnds()
{
    QFETCH(QByteArray, program);
    QFETCH(QByteArrayList, lines);
    QFETCH(QList<int>, ends);
    // The program is read from memory through QBuffer, in place of a file.
    QBuffer file(&program);
    QVERIFY(file.open(QIODevice::ReadOnly));
    Mp32::LineReader reader(file);
    Mp32::Line line;
    QByteArrayList gotLines;
    QList<int> gotEnds;
    // Text plus line ends must add up to the program size, so no byte is lost or counted twice.
    qint64 consumed = 0;
    while (reader.next(line)) {
        gotLines << line.text;
        gotEnds << line.endLength;
        consumed += line.text.size() + line.endLength;
    }
    QCOMPARE(gotLines, lines);
    QCOMPARE(gotEnds, ends);
    QCOMPARE(consumed, program.size());
}

void tst_Mp32::download_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("real program") << sharedProgram("cadekiely-4x3-block-o78244.nc");
    QTest::newRow("every line end, last line without one")
        << QByteArray("%\r\nO1000\n\rN10 G0 X1\nN20 M30\r\n%");
    // One character c plus CR checks to (68 + c) mod 256: results 0, 14,
    // 15, 16 and 18 all travel substituted.
    QTest::newRow("lines whose check is substituted")
        << bytes({188, 13, 10, 202, 13, 10, 203, 13, 10, 204, 13, 10, 206, 13, 10});
}

void tst_Mp32::download()
{
    QFETCH(QByteArray, document);
    QVERIFY(!document.isEmpty());
    QVERIFY(startSim({"--rs422"}));
    send(document);

    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages[0].text, Complete);
    QCOMPARE(m_status->TotalBytes, document.size() + 2);
    verifyCleanedUp();
    QVERIFY(m_sim->waitForLine(QStringLiteral("mp32: download end:")));
    QVERIFY(m_sim->stop());
    QCOMPARE(m_sim->countLines(QStringLiteral("refused")), 0);
    QCOMPARE(m_sim->countLines(QStringLiteral("mp32: synchronised")), 1);
    // Whatever line ends were sent, the control stores each line with CR LF, and a last line
    // without one gains it.
    QCOMPARE(m_sim->capture(), storedLines(document));
}

void tst_Mp32::refusedBeforeSync_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty document") << QByteArray() << "The document is empty.";
    QTest::newRow("line 3 too long") << QByteArray("N1\r\nN2\r\n") + QByteArray(253, 'X') + "\r\n"
                                     << "Line 3 has 253 characters";
}

void tst_Mp32::refusedBeforeSync()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, message);
    QVERIFY(startSim({"--rs422"}));
    send(document);
    QCOMPARE(m_host->messages.size(), 1);
    QVERIFY2(m_host->messages[0].text.startsWith(message), qPrintable(m_host->messages[0].text));
    verifyCleanedUp();
    QVERIFY(m_sim->stop());
    // The simulator logged no mp32 line at all, so the refusal came before any synchronisation.
    QCOMPARE(m_sim->countLines(QStringLiteral("mp32:")), 0);
}

void tst_Mp32::cancelWhileTheControlIsSilent()
{
    // Synchronises and takes the start frame, then never answers a line.
    PtyControl control;
    // No simulator runs here: the test plays the control on the same COM.
    QVERIFY(control.attach(m_map, SimCom));
    int frames = 0;
    control.onBytes = [&](const QByteArray &got) {
        for (char c : got) {
            // The first DLE is answered with DLE DC2, which is all the synchronisation needs.
            if (c == Mp32::DLE && frames == 0) {
                control.write(QByteArray(1, Mp32::DLE) + Mp32::DC2);
                frames = 1;
            }
        }
        // The start frame is acknowledged with its own check byte, 84, then DC2. After that no
        // line is ever answered, and the operator cancels 200 ms later.
        if (got.contains(Mp32::startFrame()) && frames == 1) {
            control.write(QByteArray(1, char(84)) + Mp32::DC2);
            frames = 2;
            QTimer::singleShot(200, m_status.get(), [this] { m_status->cancel(); });
        }
    };
    send("N1\r\nN2\r\nN3\r\n");
    // The control took the start frame and no line: it may wait for them.
    QCOMPARE(m_host->messages.size(), 1);
    // 12 is the size of the three-line document.
    QCOMPARE(m_host->messages[0].text, CancelledTransferText(0, 12));
    verifyCleanedUp();
    const QByteArray received = control.received();
    // The first line went out before the stop; nothing after it.
    QVERIFY(received.endsWith(Mp32::lineFrame("N1")));
}

void tst_Mp32::silentControlIsReported()
{
    PtyControl control;
    QVERIFY(control.attach(m_map, SimCom));
    bool synced = false;
    control.onBytes = [&](const QByteArray &got) {
        if (!synced && got.contains(Mp32::DLE)) {
            synced = true;
            control.write(QByteArray(1, Mp32::DLE) + Mp32::DC2);
        }
    };
    // A half-second silence limit; this control answers the synchronisation but never the start
    // frame.
    send("N1\r\n", 0.5);
    QCOMPARE(m_host->messages.size(), 1);
    QVERIFY(m_host->messages[0].text.contains(QStringLiteral("stopped answering")));
    verifyCleanedUp();
    // Nothing follows the unanswered start frame.
    QVERIFY(control.received().endsWith(Mp32::startFrame()));
}

void tst_Mp32::dnc()
{
    const QByteArray program = sharedProgram("cadekiely-snowman-lathe-o58215.nc");
    QVERIFY(!program.isEmpty());
    QVERIFY(startSim({"--rs422", "--rate", "0"}));
    DncSettings settings;
    settings.COM = 2;
    settings.RS422 = true;
    settings.DNCOption = 2;
    settings.DNCErrorCheck = 0;
    settings.DNCStartingBlock = true;
    settings.modalStartChecked = true;
    DncHooks hooks;
    hooks.Start32MPDnc = [&](CncLink &link) { return Start32MPDnc(link, settings); };
    RunDnc(
        *m_link, settings, [&](const QString &path, QString *) { return writeFile(path, program); },
        hooks);

    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages[0].text, Complete);
    verifyCleanedUp();
    QVERIFY(m_sim->waitForLine(QStringLiteral("dnc end:")));
    QVERIFY(m_sim->stop());
    // DNCErrorCheck 0 is logged as ec=1 and the ticked modal start as ms=0, the same inversion as
    // in the frames.
    QVERIFY2(m_sim->countLines(QStringLiteral("mp32: dnc fo=2 ec=1 ms=0")) == 1,
             qPrintable(m_sim->lines().join('|')));
    QCOMPARE(m_sim->capture(), paddedTo(program, 128));
    QCOMPARE(m_sim->countLines(QStringLiteral("refused")), 0);
}

// The modal byte is the "Modal Start" box as the operator left it, whatever
// its number says: the DNC dialog leaves the box ticked when it clears a
// number of 0 or one that is no number.
void tst_Mp32::dncParameterFrameFollowsTheBox_data()
{
    addColumns<int, bool, bool, QString, QByteArray>(
        {"option", "errorCheck", "box", "number", "frame"});

    QTest::newRow("option 0, error checking, box ticked, number cleared")
        << 0 << true << true << "" << bytes({7, 27, 8, 0, 0, 0, 90});
    QTest::newRow("box ticked, number 0")
        << 1 << true << true << "0" << bytes({7, 27, 8, 1, 0, 0, 91});
    QTest::newRow("box ticked, number no number")
        << 2 << false << true << "n25" << bytes({7, 27, 8, 2, 1, 0, 93});
    QTest::newRow("box ticked, N150")
        << 3 << true << true << "N150" << bytes({7, 27, 8, 3, 0, 0, 93});
    // With the box cleared the modal byte is 1 even though 150 is left in the number: 55 + 27 + 8
    // + 0 + 0 + 1 = 91.
    QTest::newRow("box cleared, 150 left in the number")
        << 0 << true << false << "150" << bytes({7, 27, 8, 0, 0, 1, 91});
}

void tst_Mp32::dncParameterFrameFollowsTheBox()
{
    QFETCH(int, option);
    QFETCH(bool, errorCheck);
    QFETCH(bool, box);
    QFETCH(QString, number);
    QFETCH(QByteArray, frame);

    DncChoices choices;
    choices.DNCOption = qint16(option);
    choices.errorCheck = errorCheck;
    choices.modalStart = box;
    choices.txtNWord = number;
    LinkOptions options;
    options.RS422 = true;
    // As Start DNC reads the dialog and the run takes it over.
    const DncSettings settings = MakeDncSettings(options, choices, ReadDncOptions(choices, 1));

    ScriptedLink s;
    // Only a lone DLE is answered, with DLE DC2, and every later write meets silence.
    s.port.answer = [](const QByteArray &got) {
        return got == QByteArray(1, Mp32::DLE) ? QByteArray(1, Mp32::DLE) + Mp32::DC2
                                               : QByteArray();
    };
    QVERIFY(Start32MPDnc(s.link, settings));
    // Exactly the DLE and the parameter frame were sent, and nothing more.
    QCOMPARE(s.port.sent, QByteArray(1, Mp32::DLE) + frame);
}

// The DLE phase waits for the operator, however long: the control may be
// switched to receive long after the transfer was started. Once the DLE
// came back the program has the exchange in hand, and a DC2 that never
// comes is a control that stopped answering.
void tst_Mp32::synchronisationWaits_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("reported");
    QTest::newRow("no DLE back: waits past the silence limit, Cancel ends it")
        << QByteArray() << false;
    QTest::newRow("DLE back, no DC2: reported after the silence limit")
        << QByteArray(1, Mp32::DLE) << true;
}

void tst_Mp32::synchronisationWaits()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, reported);

    ScriptedLink s;
    // The scripted answer is given once, to the first write only, and then the port stays silent.
    bool answered = false;
    s.port.answer = [&](const QByteArray &) {
        const QByteArray out = answered ? QByteArray() : answer;
        answered = true;
        return out;
    };
    const double start = s.host.now();
    // The cancel is held back until three silence limits have passed, which shows the DLE phase
    // did not give up on its own.
    const double late = start + 3 * Mp32::SilenceSeconds;
    bool waitingWhenLate = false;
    qsizetype sentAtCancel = -1;
    s.host.onYield = [&] {
        // Runs on every yield of the stepping clock. Once sentAtCancel is set it does nothing, so
        // the cancel fires only once.
        if (sentAtCancel >= 0 || s.host.now() < late)
            return;
        // Records whether the link was still open and had not reported anything at the moment of
        // the stop.
        waitingWhenLate = s.port.portOpen() && s.host.messages.isEmpty();
        sentAtCancel = s.port.sent.size();
        s.status.cancel();
    };
    s.port.setCommPort(2);
    QVERIFY(!Open32MPLink(s.link));

    QCOMPARE(s.state, qint16(0));
    QVERIFY(!s.port.portOpen());
    QCOMPARE(s.port.closedOrOpenMisuse, 0);
    if (reported) {
        QCOMPARE(s.host.messages.size(), 1);
        QVERIFY(s.host.messages[0].text.contains(QStringLiteral("stopped answering")));
        // In this case the report came before the late point, so the cancel never fired.
        QVERIFY(s.host.now() - start >= Mp32::SilenceSeconds);
        QCOMPARE(sentAtCancel, -1);
    } else {
        QVERIFY2(s.host.messages.isEmpty(), qPrintable(s.host.messages.value(0).text));
        QVERIFY(waitingWhenLate);
        // DLE after DLE until the stop, and none after it.
        QVERIFY(s.port.sent.size() > 100);
        // The bytes sent are all DLEs, and their count when the stop fired equals the final count,
        // so nothing was sent after it.
        QCOMPARE(s.port.sent, QByteArray(sentAtCancel, Mp32::DLE));
    }
}

QTEST_GUILESS_MAIN(tst_Mp32)
#include "tst_mp32.moc"
