#include "receive/ReceiveFromCnc.h"

#include "../link/PtyControl.h"
#include "FakeDocument.h"
#include "LinkFixture.h"
#include "TestTables.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace
{
const QString Complete = QStringLiteral("Transfer Complete");

QByteArrayList dataLines(int n, int count)
{
    QByteArrayList lines;
    for (int i = 1; i <= count; ++i)
        lines << "P" + QByteArray::number(n) + " N" + QByteArray::number(i) + " X" +
                     QByteArray::number(i * 0.125, 'f', 3) + " Y-" + QByteArray::number(i % 50);
    return lines;
}

// What the document holds after a text-mode punch-out of `lines`.
QByteArray captured(const QByteArrayList &lines)
{
    return "%\r\n" + lines.join("\r\n") + (lines.isEmpty() ? "" : "\r\n") + "%\r\r\n";
}
} // namespace

// "From CNC" end to end against the simulated control on a pseudo-terminal.
class tst_ReceiveFromCnc : public QObject, private LinkFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void textUpload_data();
    void textUpload();
    void longUploadKeepsTheDisplaySmall();
    void displayFollowsAtAHumanPace_data();
    void displayFollowsAtAHumanPace();
    void upload32MP_data();
    void upload32MP();
    void cancelKeepsWhatArrived();
    void silentControlKeepsWhatArrived();
    void unreadableRecordKeepsWhatArrived();
    void noAnswerMakesNoDocument();
    void endOf32MPUpload_data();
    void endOf32MPUpload();
    void cancelBeforeAnyDataLeavesTheDocumentAlone_data();
    void cancelBeforeAnyDataLeavesTheDocumentAlone();

private:
    // The control punches out what the test wrote with writePunch().
    bool startSim(QStringList args);
    void writePunch(int n, const QByteArrayList &lines);
    void receive(qint16 option, bool rs422 = false, double silence = Mp32::SilenceSeconds);
    // Receiving also leaves the progress bar usable for the next transfer.
    void verifyCleanedUp();

    std::unique_ptr<QTemporaryDir> m_punch;
    FakeDocument m_doc;
};

void tst_ReceiveFromCnc::init()
{
    setUpLink();
    m_punch = std::make_unique<QTemporaryDir>();
    m_doc = FakeDocument();
}

void tst_ReceiveFromCnc::cleanup()
{
    tearDownLink();
}

bool tst_ReceiveFromCnc::startSim(QStringList args)
{
    args << QStringLiteral("--punch-dir") << m_punch->path();
    return LinkFixture::startSim(args);
}

void tst_ReceiveFromCnc::writePunch(int n, const QByteArrayList &lines)
{
    QFile f(m_punch->filePath(QStringLiteral("%1.txt").arg(n)));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(lines.join("\r\n") + "\r\n");
}

void tst_ReceiveFromCnc::receive(qint16 option, bool rs422, double silence)
{
    ReceiveSettings settings;
    settings.COM = 2;
    settings.Baud = QStringLiteral("19200");
    settings.RS422 = rs422;
    settings.PUOption = option;
    settings.silenceSeconds = silence;
    ReceiveFromCnc(*m_link, settings, m_doc);
}

void tst_ReceiveFromCnc::verifyCleanedUp()
{
    LinkFixture::verifyCleanedUp();
    QVERIFY(m_status->progressEnabled());
}

void tst_ReceiveFromCnc::textUpload_data()
{
    QTest::addColumn<int>("option");
    QTest::newRow("Tooling Data Only") << 1;
    QTest::newRow("Current Program") << 2;
    QTest::newRow("All Programs") << 3;
    QTest::newRow("Parameter And Backlash") << 4;
    QTest::newRow("All Axis Surveys") << 5;
}

void tst_ReceiveFromCnc::textUpload()
{
    QFETCH(int, option);
    for (int n = 1; n <= 5; ++n)
        writePunch(n, dataLines(n, 10 + n * 7));
    QVERIFY(startSim({"--rate", "0"}));
    receive(qint16(option));

    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages[0].text, Complete);
    QCOMPARE(m_doc.made, 1);
    QCOMPARE(m_doc.text, captured(dataLines(option, 10 + option * 7)));
    QVERIFY(m_status->TotalBytes > 0);
    QCOMPARE(m_status->FileLength, 1);
    verifyCleanedUp();
    QVERIFY(m_sim->waitForLine(QStringLiteral("command: BYE")));
    QVERIFY(m_sim->stop());
    QCOMPARE(m_sim->countLines(QStringLiteral("command: PU,%1 ").arg(option)), 1);
}

void tst_ReceiveFromCnc::longUploadKeepsTheDisplaySmall()
{
    const QByteArrayList lines = dataLines(2, 120000); // about 3 MB
    writePunch(2, lines);
    QVERIFY(startSim({"--rate", "0"}));
    receive(2);

    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages[0].text, Complete);
    QVERIFY(m_doc.cuts > 0);
    QVERIFY2(m_doc.most <= DisplayLimit + 4096 + 8, qPrintable(QString::number(m_doc.most)));
    const QByteArray expected = captured(lines);
    QVERIFY(expected.size() > 3000000);
    QCOMPARE(m_doc.text.size(), expected.size());
    QVERIFY(m_doc.text == expected);
    verifyCleanedUp();
}

void tst_ReceiveFromCnc::displayFollowsAtAHumanPace_data()
{
    QTest::addColumn<bool>("rs422");
    QTest::newRow("text mode, paced") << false;
    // The simulated 32 MP control sends its records at once.
    QTest::newRow("32 MP") << true;
}

void tst_ReceiveFromCnc::displayFollowsAtAHumanPace()
{
    // The document takes the data a few times a second (text mode: about
    // 3 s at the line's pace), not at every piece that arrives, and holds all
    // of it at the end.
    QFETCH(bool, rs422);
    const QByteArrayList lines = dataLines(2, 240);
    writePunch(2, lines);
    QVERIFY(startSim(rs422 ? QStringList{"--rs422"} : QStringList{}));
    QElapsedTimer clock;
    clock.start();
    receive(2, rs422);
    const double seconds = clock.elapsed() / 1000.0;

    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages[0].text, Complete);
    if (!rs422) {
        QVERIFY2(seconds > 1.5, qPrintable(QString::number(seconds)));
        QVERIFY2(m_doc.appends >= 3, qPrintable(QString::number(m_doc.appends)));
    }
    QVERIFY2(m_doc.appends >= 1 && m_doc.appends <= seconds * 4 + 2,
             qPrintable(QStringLiteral("%1 appends in %2 s").arg(m_doc.appends).arg(seconds)));
    QCOMPARE(m_doc.loads, 1);
    if (!rs422)
        QCOMPARE(m_doc.text, captured(lines));
    else
        QCOMPARE(m_doc.text, lines.join("\r\n") + "\r\n");
    verifyCleanedUp();
}

void tst_ReceiveFromCnc::upload32MP_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<int>("value");
    QTest::newRow("All Programs: value 0, check 85") << 3 << 0;
    QTest::newRow("Tooling Data Only: value 1") << 1 << 1;
}

void tst_ReceiveFromCnc::upload32MP()
{
    QFETCH(int, option);
    QFETCH(int, value);
    const QByteArrayList lines = dataLines(option, 40);
    writePunch(option, lines);
    QVERIFY(startSim({"--rs422"}));
    receive(qint16(option), true);

    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages[0].text, Complete);
    QCOMPARE(m_doc.made, 1);
    QCOMPARE(m_doc.text, lines.join("\r\n") + "\r\n");
    verifyCleanedUp();
    QVERIFY(m_sim->waitForLine(QStringLiteral("mp32: upload end: records=40")));
    QVERIFY(m_sim->stop());
    QCOMPARE(m_sim->countLines(
                 QStringLiteral("mp32: upload request v=%1 check=%2").arg(value).arg(value + 85)),
             1);
    QCOMPARE(m_sim->countLines(QStringLiteral("answered")), 0);
}

void tst_ReceiveFromCnc::cancelKeepsWhatArrived()
{
    const QByteArrayList lines = dataLines(2, 2000);
    writePunch(2, lines);
    QVERIFY(startSim({"--rate", "4000"}));
    whileRunning([&] { receive(2); },
                 [&] {
                     if (m_doc.text.size() > 2000)
                         m_status->cancel();
                 },
                 20);

    QVERIFY(m_host->messages.isEmpty());
    QVERIFY(m_doc.text.size() > 2000);
    const QByteArray expected = captured(lines);
    QVERIFY(m_doc.text.size() < expected.size());
    QVERIFY(expected.startsWith(m_doc.text));
    QCOMPARE(m_doc.loads, 1);
    verifyCleanedUp();
    QVERIFY(m_sim->waitForLine(QStringLiteral("punch stopped")));
}

void tst_ReceiveFromCnc::silentControlKeepsWhatArrived()
{
    PtyControl control;
    QVERIFY(control.attach(m_map, SimCom));
    control.onBytes = [&](const QByteArray &got) {
        if (got == "A")
            control.write("A");
        if (control.received().endsWith("PU,2\r\n"))
            control.write("BANNER\n\r%\n\rN1 G0\n\r");
    };
    receive(2, false, 0.5);

    QCOMPARE(m_host->messages.size(), 1);
    QVERIFY(m_host->messages[0].text.contains(QStringLiteral("stopped answering")));
    QCOMPARE(m_doc.text, QByteArray("%\r\nN1 G0\r\n"));
    verifyCleanedUp();
}

void tst_ReceiveFromCnc::unreadableRecordKeepsWhatArrived()
{
    PtyControl control;
    QVERIFY(control.attach(m_map, SimCom));
    int step = 0;
    control.onBytes = [&](const QByteArray &got) {
        if (step == 0 && got.contains(Mp32::DLE)) {
            control.write(QByteArray(1, Mp32::DLE) + Mp32::DC2);
            step = 1;
        } else if (step == 1 && got.contains(Mp32::ENQ)) {
            control.write(QByteArray(1, Mp32::ACK));
            step = 2;
        } else if (step == 2 && got.contains(Mp32::DC2)) {
            control.write(QByteArray("\x05"
                                     "ABC") +
                          Mp32::GetCheckChar("ABC"));
            step = 3;
        } else if (step == 3 && got.contains(Mp32::DC2)) {
            control.write(QByteArray(1, char(1)));
            step = 4;
        }
    };
    receive(2, true, 5);

    QCOMPARE(m_host->messages.size(), 1);
    QVERIFY2(m_host->messages[0].text.contains(QStringLiteral("length byte 1")),
             qPrintable(m_host->messages[0].text));
    QCOMPARE(m_doc.text, QByteArray("ABC\r\n"));
    verifyCleanedUp();
}

void tst_ReceiveFromCnc::noAnswerMakesNoDocument()
{
    QVERIFY(startSim({"--silent"}));
    receive(1);
    verifyNoContact();
    QCOMPARE(m_doc.made, 0);
    verifyCleanedUp();
    QVERIFY(m_sim->stop());
    QCOMPARE(m_sim->countLines(QStringLiteral("command: PU")), 0);
}

// The record ESC ACK is the control's word that no record follows: an
// upload is complete with it. The EOT after it and the answer to the end
// request only take the control out of the exchange; a control that falls
// silent there has lost nothing, one silent before ESC ACK has.
void tst_ReceiveFromCnc::endOf32MPUpload_data()
{
    addColumns<int, QString, QByteArray>({"lastMove", "message", "document"});

    const QByteArray both("N1 G0\r\nN2 M30\r\n");
    // The control's moves: 0 DLE DC2, 1 ACK to the request, 2 and 3 the
    // records, 4 ESC ACK, 5 EOT, 6 DC2 to the end request.
    QTest::newRow("silent after the first record")
        << 2 << "The CNC controller stopped answering. What was received is in the document."
        << QByteArray("N1 G0\r\n");
    QTest::newRow("silent after ESC ACK, no EOT") << 4 << Complete << both;
    QTest::newRow("end request unanswered") << 5 << Complete << both;
    QTest::newRow("the whole exchange") << 6 << Complete << both;
}

void tst_ReceiveFromCnc::endOf32MPUpload()
{
    QFETCH(int, lastMove);
    QFETCH(QString, message);
    QFETCH(QByteArray, document);

    PtyControl control;
    QVERIFY(control.attach(m_map, SimCom));
    auto record = [](const QByteArray &text) {
        return char(text.size() + 2) + text + Mp32::GetCheckChar(text);
    };
    const QByteArrayList moves{QByteArray(1, Mp32::DLE) + Mp32::DC2,
                               QByteArray(1, Mp32::ACK),
                               record("N1 G0"),
                               record("N2 M30"),
                               record(QByteArray(1, Mp32::ESC) + Mp32::ACK),
                               QByteArray(1, Mp32::EOT),
                               QByteArray(1, Mp32::DC2)};
    int move = 0;
    control.onBytes = [&](const QByteArray &got) {
        if (move > lastMove)
            return;
        // What the program sends that each move answers: DLE, the
        // request, DC2 and the answers to the records, the end request.
        const char cue = move == 0   ? Mp32::DLE
                         : move == 1 ? Mp32::ENQ
                         : move <= 5 ? Mp32::DC2
                                     : Mp32::EOT;
        if (got.contains(cue))
            control.write(moves.at(move++));
    };
    receive(2, true, 0.5);

    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages[0].text, message);
    QCOMPARE(m_doc.text, document);
    verifyCleanedUp();
}

// Loading the capture is what marks the document changed: a Cancel before
// anything came leaves the new document empty and unchanged, so that
// closing it asks nothing.
void tst_ReceiveFromCnc::cancelBeforeAnyDataLeavesTheDocumentAlone_data()
{
    twoWays("rs422", "text mode, before the opening %", "32 mp, in the synchronisation");
}

void tst_ReceiveFromCnc::cancelBeforeAnyDataLeavesTheDocumentAlone()
{
    QFETCH(bool, rs422);
    // Answers the probe, then nothing: no DLE back, no punch-out.
    PtyControl control;
    QVERIFY(control.attach(m_map, SimCom));
    // What the control heard is collected as it arrives: reading the line
    // from elsewhere would take the probe away before the control saw it.
    QByteArray heard;
    control.onBytes = [&](const QByteArray &got) {
        heard += got;
        if (got == "A")
            control.write("A");
    };
    whileRunning([&] { receive(2, rs422); },
                 [&] {
                     if (rs422 ? heard.count(Mp32::DLE) > 20 : heard.endsWith("PU,2\r\n"))
                         m_status->cancel();
                 });

    QVERIFY2(m_host->messages.isEmpty(), qPrintable(m_host->messages.value(0).text));
    QCOMPARE(m_doc.made, 1);
    QCOMPARE(m_doc.loads, 0);
    QVERIFY(m_doc.text.isEmpty());
    verifyCleanedUp();
}

QTEST_GUILESS_MAIN(tst_ReceiveFromCnc)
#include "tst_receivefromcnc.moc"
