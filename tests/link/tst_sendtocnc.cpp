#include "SharedPrograms.h"
#include "link/LineFigures.h"
#include "link/SendToCnc.h"
#include "link/SevenBitCheck.h"

#include "LinkFixture.h"
#include "TestTables.h"

#include <QtTest>

#include <memory>

namespace
{

QByteArray padded(const QByteArray &text)
{
    return paddedTo(text, 100);
}

} // namespace

// "To CNC" end to end: the real operation over a real serial device
// against the simulated control on a pseudo-terminal.
class tst_SendToCnc : public QObject, private LinkFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void storesTheProgramPadded_data();
    void storesTheProgramPadded();
    void waitsOutAHeldXoff();
    void liveRateIsTheControls();
    void probeFailure_data();
    void probeFailure();
    void cancelStopsWithinOnePoll_data();
    void cancelStopsWithinOnePoll();
    void cancelReportText_data();
    void cancelReportText();
    void nextSendAfterACancel_data();
    void nextSendAfterACancel();
    void emptyDocumentEndsSilently();
    void unsavableDocumentIsReported();
    void hooks_data();
    void hooks();
    void portThatCannotOpen_data();
    void portThatCannotOpen();
    void portVanishingMidTransfer();
    void bytesA7BitLineCannotCarry_data();
    void bytesA7BitLineCannotCarry();

private:
    void send(const QByteArray &document, const SendHooks &hooks = SendHooks());

    SendSettings m_settings;
    int m_saves = 0;
};

void tst_SendToCnc::init()
{
    setUpLink(Unfinished::Remembered);
    m_settings = SendSettings();
    m_settings.COM = SimCom;
    m_settings.Baud = QStringLiteral("19200");
    m_saves = 0;
}

void tst_SendToCnc::cleanup()
{
    tearDownLink();
}

void tst_SendToCnc::send(const QByteArray &document, const SendHooks &hooks)
{
    SendToCnc(
        *m_link, m_settings,
        [&](const QString &path, QString *) {
            ++m_saves;
            return writeFile(path, document);
        },
        hooks);
}

void tst_SendToCnc::storesTheProgramPadded_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("rate");

    QTest::newRow("100 bytes, one chunk") << sampleProgram(100) << "0";
    QTest::newRow("101 bytes, two chunks") << sampleProgram(101) << "0";
    // At the line's own pace the control's XOFF and XON do the pacing.
    QTest::newRow("real program, paced by the control")
        << sharedProgram("cadekiely-4x3-block-o78244.nc") << "-1";
    QTest::newRow("every byte value but XON and XOFF") << [] {
        QByteArray all;
        for (int c = 1; c < 256; ++c)
            if (c != 17 && c != 19)
                all.append(char(c));
        return all;
    }() << "0";
}

void tst_SendToCnc::storesTheProgramPadded()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, rate);
    QVERIFY(!document.isEmpty());

    // The simulated line carries 8 bits; the question for the bytes a real
    // 7-bit line changes is not what this test is about.
    m_settings.allow8Bit = true;
    QStringList args;
    if (rate != QLatin1String("-1"))
        args << QStringLiteral("--rate") << rate;
    QVERIFY(startSim(args));
    send(document);

    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages[0].text, QStringLiteral("Transfer Complete"));
    QCOMPARE(m_host->messages[0].icon, MsgIcon::None);
    QCOMPARE(m_status->TotalBytes, padded(document).size());
    QCOMPARE(m_status->FileLength, document.size());
    verifyCleanedUp();

    QVERIFY2(m_sim->waitForLine(QStringLiteral("tape end:")), qPrintable(m_sim->lines().join('|')));
    QVERIFY(m_sim->stop());
    QCOMPARE(m_sim->countLines(QStringLiteral("command: TA,1")), 1);
    QCOMPARE(m_sim->countLines(QStringLiteral("command: BYE")), 1);
    QCOMPARE(m_sim->capture(), padded(document));
}

void tst_SendToCnc::waitsOutAHeldXoff()
{
    // A pseudo-terminal takes about 19.5 KB before the control reads, and a
    // control starved of processor time reads in large gulps; a program far
    // larger than both is still held back when the hold begins.
    const QByteArray document = sampleProgram(400000);
    QVERIFY(startSim({"--rate", "0", "--hold-xoff-at", "20000", "3"}));

    const double start = m_host->now();
    send(document);
    const double took = m_host->now() - start;

    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages[0].text, QStringLiteral("Transfer Complete"));
    QVERIFY2(took >= 3.0, "finished while the control held XOFF");
    verifyCleanedUp();
    QVERIFY(m_sim->waitForLine(QStringLiteral("tape end:")));
    QVERIFY(m_sim->stop());
    QCOMPARE(m_sim->countLines(QStringLiteral("hold=3.000")), 1);
    // The status saw the hold: its share of the time within two points (the
    // run is little more than the hold, so two points are about three of
    // its 20 ms looks at the line).
    const LineFigures::Figures f = m_status->figures();
    QVERIFY2(qAbs(f.xoffSeconds - 3.0) / f.seconds <= 0.02,
             qPrintable(QStringLiteral("held %1 s of %2 s").arg(f.xoffSeconds).arg(f.seconds)));
    QVERIFY(f.xoffLongestSeconds >= 2.8 && f.xoffLongestSeconds <= f.xoffSeconds);
    QVERIFY2(m_sim->line(QStringLiteral("summary:")).contains(QStringLiteral(" overrun=0 ")),
             qPrintable(m_sim->line(QStringLiteral("summary:"))));
    QCOMPARE(m_sim->capture(), padded(document));
}

// The rate counts what left the port, not what was handed to the system:
// against a control taking 20,000 bytes a second it reads about that, not
// the burst a pseudo-terminal swallows at the start (several times more).
void tst_SendToCnc::liveRateIsTheControls()
{
    const QByteArray document = sampleProgram(200000);
    QVERIFY(startSim({"--rate", "20000"}));
    LineFigures::Figures seen;
    whileRunning([&] { send(document); },
                 [&] {
                     // Once the window holds the control's pace alone (past the
                     // first burst, before the end drains what the pty holds).
                     if (seen.seconds == 0 && m_status->isVisible() &&
                         m_status->figures().seconds >= 6)
                         seen = m_status->figures();
                 });
    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages[0].text, QStringLiteral("Transfer Complete"));
    QVERIFY2(seen.seconds >= 6, qPrintable(QString::number(m_status->figures().seconds)));
    QVERIFY(m_sim->waitForLine(QStringLiteral("tape end:")));
    QVERIFY(m_sim->stop());
    // On the line's pace, not the burst's: a pseudo-terminal holds 17 KB or
    // more (64 KB when the machine is busy and the kernel hands bytes
    // across late) that the control has not read, and what it holds swings
    // within the rate's window; a real port's queue counts in what left.
    const QString end = m_sim->line(QStringLiteral("tape end:"));
    const double starved = end.section(QStringLiteral("starved="), 1).section(' ', 0, 0).toDouble();
    const QString figures =
        QStringLiteral("%1 chars/s, control starved %2 s").arg(seen.rate).arg(starved);
    // Here, idle, it reads within 7% of the control's pace; a busy machine
    // lets the pty's hold swing by most of 64 KB in the window.
    QVERIFY2(seen.rate >= 20000 * 0.25 && seen.rate <= 20000 * 1.75, qPrintable(figures));
    qInfo("%s", qPrintable(figures));
}

void tst_SendToCnc::probeFailure_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("byeUnderstood");

    QTest::newRow("silent line") << QStringList{"--silent"} << true;
    QTest::newRow("lower-case a") << QStringList{"--reply", "a"} << true;
    QTest::newRow("AA") << QStringList{"--reply", "AA"} << true;
    // At the wrong rate nothing the program says is understood.
    QTest::newRow("wrong baud") << QStringList{"--baud", "9600"} << false;
}

void tst_SendToCnc::probeFailure()
{
    QFETCH(QStringList, args);
    QFETCH(bool, byeUnderstood);

    QVERIFY(startSim(args));
    send(sampleProgram(500));

    verifyNoContact();
    verifyCleanedUp();
    QVERIFY(m_sim->stop());
    QCOMPARE(m_sim->countLines(QStringLiteral("command: TA,1")), 0);
    if (byeUnderstood)
        QCOMPARE(m_sim->countLines(QStringLiteral("command: BYE")), 1);
    else
        QVERIFY(m_sim->countLines(QStringLiteral("wrong baud")) >= 1);
    QVERIFY(m_sim->capture().isEmpty());
}

void tst_SendToCnc::cancelStopsWithinOnePoll_data()
{
    // The stop flag is set directly as the main window asks when it closes
    // during a transfer.
    twoWays("button", "stop flag set directly", "Cancel button");
}

void tst_SendToCnc::cancelStopsWithinOnePoll()
{
    QFETCH(bool, button);

    // Far beyond what a pseudo-terminal and a late XOFF let through at once
    // (some tens of KB), so that the transfer is surely under way.
    const QByteArray document = sampleProgram(400000);
    QVERIFY(startSim({"--rate", "2000"}));

    // The operator presses Cancel once the transfer is under way.
    const qint32 countedAtCancel = stopOnceCounted(
        5000, button ? Stop::CancelButton : Stop::StopFlag, [&] { send(document); });

    // The control was left in the middle of the program.
    verifyStoppedAt(countedAtCancel, document.size());
    verifyCleanedUp();

    QVERIFY(m_sim->stop());
    QCOMPARE(m_sim->countLines(QStringLiteral("command: BYE")), 0);
    const QByteArray stored = m_sim->capture();
    QVERIFY(stored.size() <= countedAtCancel);
    QVERIFY(document.startsWith(stored));
}

void tst_SendToCnc::cancelReportText_data()
{
    addColumns<qint64, qint64, QString>({"sent", "length", "text"});
    const QString rest = QStringLiteral(" The control may hold the part received and still be "
                                        "waiting for the rest: end its receive mode before the "
                                        "next transfer.");
    QTest::newRow("thousands") << qint64(13500) << qint64(43500)
                               << "Transfer cancelled after 13,500 of 43,500 bytes." + rest;
    QTest::newRow("nothing yet, under a thousand")
        << qint64(0) << qint64(999) << "Transfer cancelled after 0 of 999 bytes." + rest;
    QTest::newRow("millions, a group of zeros")
        << qint64(1000000) << qint64(2147483647)
        << "Transfer cancelled after 1,000,000 of 2,147,483,647 bytes." + rest;
}

void tst_SendToCnc::cancelReportText()
{
    QFETCH(qint64, sent);
    QFETCH(qint64, length);
    QFETCH(QString, text);
    QCOMPARE(CancelledTransferText(sent, length), text);
}

void tst_SendToCnc::nextSendAfterACancel_data()
{
    // marked "cancel": a real send cancelled on this port first
    // answer: MsgAnswer; -1: no question expected
    addColumns<QString, int, bool>({"marked", "answer", "sent"});

    QTest::newRow("cancelled here, Cancel: nothing more reaches the control")
        << "cancel" << int(MsgAnswer::Cancel) << false;
    QTest::newRow("marked here, OK: the send goes on") << "here" << int(MsgAnswer::Ok) << true;
    QTest::newRow("marked on another port: not asked") << "other" << -1 << true;
    QTest::newRow("marked under another name of the device, Cancel")
        << "link" << int(MsgAnswer::Cancel) << false;
}

void tst_SendToCnc::nextSendAfterACancel()
{
    QFETCH(QString, marked);
    QFETCH(int, answer);
    QFETCH(bool, sent);

    const bool cancel = marked == QLatin1String("cancel");
    QVERIFY(startSim(cancel ? QStringList{"--rate", "2000"} : QStringList{"--rate", "0"}));
    const QString device = m_sim->portPath();
    QTemporaryDir links;
    if (cancel) {
        stopOnceCounted(5000, Stop::CancelButton, [&] { send(sampleProgram(400000)); });
        QCOMPARE(m_host->messages.size(), 1);
        m_host->messages.clear();
    } else if (marked == QLatin1String("here")) {
        m_unfinished.remember(device, 13500, 43500);
    } else if (marked == QLatin1String("other")) {
        m_unfinished.remember(QStringLiteral("/dev/ttyNCOrvexOther3"), 13500, 43500);
    } else {
        const QString alias = links.filePath(QStringLiteral("by-id-control"));
        QVERIFY(QFile::link(device, alias));
        m_unfinished.remember(alias, 13500, 43500);
    }
    const std::optional<UnfinishedTransfers::Transfer> before = m_unfinished.find(device);

    bool portOpenWhileAsked = true;
    m_host->whileShown = [&] {
        if (m_host->messages.size() == 1)
            portOpenWhileAsked = m_port->portOpen();
    };
    if (answer >= 0)
        m_host->answer(MsgAnswer(answer));
    const QByteArray document = sampleProgram(300);
    send(document);

    if (answer >= 0) {
        QVERIFY(before);
        QCOMPARE(m_host->messages.value(0).text,
                 UnfinishedTransferQuestion(device, before->sent, before->length));
        QCOMPARE(m_host->messages[0].buttons, MsgButtons::OkCancel);
        QVERIFY2(!portOpenWhileAsked, "asked after the port opened");
    }
    QCOMPARE(m_host->messages.size(), answer >= 0 ? 1 + int(sent) : 1);
    QCOMPARE(m_host->messages.last().text,
             sent ? QStringLiteral("Transfer Complete") : m_host->messages[0].text);
    // OK forgets the stopped transfer; Cancel leaves the question for next time.
    QCOMPARE(bool(m_unfinished.find(device)), answer == int(MsgAnswer::Cancel));
    verifyCleanedUp();

    if (sent)
        QVERIFY(m_sim->waitForLine(QStringLiteral("tape end:")));
    QVERIFY(m_sim->stop());
    // A refused send does not even open the port.
    // The simulator may miss an open of its line, never invent one.
    QVERIFY(m_sim->countLines(QStringLiteral("line: opened")) <= (cancel || sent ? 1 : 0));
    QCOMPARE(m_sim->countLines(QStringLiteral("command: BYE")), sent ? 1 : 0);
    // The stop flushes what the control has not read yet: on a busy machine
    // that can be the first send's "TA,1" itself.
    const int tapesIn = m_sim->countLines(QStringLiteral("command: TA,1"));
    if (cancel)
        QVERIFY(tapesIn <= 1);
    else
        QCOMPARE(tapesIn, sent ? 1 : 0);
    if (sent)
        QCOMPARE(m_sim->capture(), padded(document));
    else if (cancel)
        QVERIFY(sampleProgram(400000).startsWith(m_sim->capture()));
    else
        QVERIFY(m_sim->capture().isEmpty());
}

void tst_SendToCnc::emptyDocumentEndsSilently()
{
    QVERIFY(startSim({}));
    send(QByteArray());
    QCOMPARE(m_saves, 1);
    QVERIFY(m_host->messages.isEmpty());
    verifyCleanedUp();
    QVERIFY(m_sim->stop());
    QCOMPARE(m_sim->countLines(QStringLiteral("command:")), 0);
}

void tst_SendToCnc::unsavableDocumentIsReported()
{
    SendToCnc(*m_link, m_settings, [](const QString &, QString *error) {
        *error = QStringLiteral("disk full");
        return false;
    });
    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages[0].text, QStringLiteral("disk full"));
    QCOMPARE(m_host->messages[0].icon, MsgIcon::Critical);
    verifyCleanedUp();
}

void tst_SendToCnc::hooks_data()
{
    addColumns<bool, bool, QByteArray>({"rs422", "embeddedDisabled", "stored"});

    QTest::newRow("embedded files expanded") << false << false << padded("%\r\nN1 G0\r\n%\r\n");
    QTest::newRow("embedded files disabled") << false << true << padded("%\r\nEMBED\r\n%\r\n");
    QTest::newRow("32 MP mode hands over") << true << false << QByteArray();
}

void tst_SendToCnc::hooks()
{
    QFETCH(bool, rs422);
    QFETCH(bool, embeddedDisabled);
    QFETCH(QByteArray, stored);

    QVERIFY(startSim({"--rate", "0"}));
    m_settings.RS422 = rs422;
    m_settings.embeddedFilesDisabled = embeddedDisabled;
    int handedOver = 0;
    SendHooks hooks;
    hooks.SendToCnc32MP = [&](CncLink &link, const SendSettings &, const SaveDocument &) {
        ++handedOver;
        QCOMPARE(link.port.commPort(), 2);
    };
    hooks.ExpandEmbeddedFiles = [&](CncLink &link) {
        QFile f(link.temp.programFile());
        return f.open(QIODevice::WriteOnly) && f.write("%\r\nN1 G0\r\n%\r\n") > 0;
    };
    send("%\r\nEMBED\r\n%\r\n", hooks);

    QCOMPARE(handedOver, rs422 ? 1 : 0);
    QCOMPARE(m_saves, rs422 ? 0 : 1);
    verifyCleanedUp();
    if (!rs422)
        QVERIFY(m_sim->waitForLine(QStringLiteral("tape end:")));
    QVERIFY(m_sim->stop());
    QCOMPARE(m_sim->capture(), stored);
}

void tst_SendToCnc::portThatCannotOpen_data()
{
    QTest::addColumn<bool>("missing");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing device") << true << "no such device";
    QTest::newRow("device in use") << false << "is in use by the options dialog";
}

void tst_SendToCnc::portThatCannotOpen()
{
    QFETCH(bool, missing);
    QFETCH(QString, reason);

    QVERIFY(startSim({}));
    SerialDevice other(&m_map);
    QString device = m_sim->portPath();
    if (missing) {
        device = QStringLiteral("/dev/ttyNCOrvexMissing2");
        m_map.setDevice(2, device);
    } else {
        other.setUser(QStringLiteral("the options dialog"));
        other.setCommPort(2);
        other.setPortOpen(true);
    }
    m_status->show();

    send(sampleProgram(300));

    QCOMPARE(m_host->messages.size(), 1);
    QVERIFY2(m_host->messages[0].text.startsWith(device), qPrintable(m_host->messages[0].text));
    QVERIFY2(m_host->messages[0].text.contains(reason), qPrintable(m_host->messages[0].text));
    QCOMPARE(m_host->messages[0].icon, MsgIcon::Critical);
    verifyCleanedUp();
}

void tst_SendToCnc::portVanishingMidTransfer()
{
    QVERIFY(startSim({"--rate", "2000"}));
    const QString device = m_sim->portPath();

    actOnceCounted(
        5000, [&] { m_sim->stop(); }, [&] { send(sampleProgram(400000)); });

    QVERIFY(!m_sim->isRunning());
    QCOMPARE(m_host->messages.size(), 1);
    QVERIFY2(m_host->messages[0].text.startsWith(device), qPrintable(m_host->messages[0].text));
    QCOMPARE(m_host->messages[0].icon, MsgIcon::Critical);
    verifyCleanedUp();
}

QTEST_GUILESS_MAIN(tst_SendToCnc)
#include "tst_sendtocnc.moc"

void tst_SendToCnc::bytesA7BitLineCannotCarry_data()
{
    // answer -1: no question expected
    // reached: "all", "nothing", "32 MP"
    addColumns<QByteArray, bool, int, QString, QString>(
        {"document", "rs422", "answer", "question", "reached"});

    const QByteArray e9 = "%\r\nN10 G0 X0\r\nN20 (\xE9)\r\n%\r\n";
    QTest::newRow("clean program: no question")
        << QByteArray("%\r\nN10 G0 X0\r\nN20 G1 X1\r\n%\r\n") << false << -1 << ""
        << "all";
    QTest::newRow("0xE9 on line 3, Cancel: nothing reaches the control")
        << e9 << false << int(MsgAnswer::Cancel) << "Line 3 holds byte 0xE9,"
        << "nothing";
    QTest::newRow("0xE9 on line 3, OK: sent")
        << e9 << false << int(MsgAnswer::Ok) << "Line 3 holds byte 0xE9,"
        << "all";
    QTest::newRow("32 MP, same program: no question") << e9 << true << -1 << ""
                                                      << "32 MP";
}

void tst_SendToCnc::bytesA7BitLineCannotCarry()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, rs422);
    QFETCH(int, answer);
    QFETCH(QString, question);
    QFETCH(QString, reached);

    QVERIFY(startSim({"--rate", "0"}));
    m_settings.RS422 = rs422;
    int handedOver = 0;
    SendHooks hooks;
    hooks.SendToCnc32MP = [&](CncLink &, const SendSettings &, const SaveDocument &) {
        ++handedOver;
    };
    if (answer >= 0)
        m_host->answer(MsgAnswer(answer));
    send(document, hooks);

    verifySevenBitQuestion(question);
    verifyCleanedUp();

    if (reached == QLatin1String("all")) {
        QCOMPARE(m_host->messages.last().text, QStringLiteral("Transfer Complete"));
        QVERIFY(m_sim->waitForLine(QStringLiteral("tape end:")));
    }
    QVERIFY2(m_sim->stop(), qPrintable(m_sim->errorString()));
    QCOMPARE(handedOver, reached == QLatin1String("32 MP") ? 1 : 0);
    if (reached == QLatin1String("all")) {
        QCOMPARE(m_sim->capture(), padded(document));
    } else {
        // The question, when there was one, and nothing else.
        QCOMPARE(m_host->messages.size(), question.isEmpty() ? 0 : 1);
        QCOMPARE(m_sim->countLines(QStringLiteral("command:")), 0);
        QVERIFY(m_sim->capture().isEmpty());
    }
}
