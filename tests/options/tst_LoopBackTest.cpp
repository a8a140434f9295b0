/*
 * Exercises the loop-back test in both of its ways: through the control, at the chosen rate with
 * even parity and 7 data bits, and with a plug, at 8 bits and no parity. One host and one port are
 * members shared by all test functions, so init resets the scripted replies, the recorded traffic,
 * the armed failure and the messages before each one. The port's answer lambda decides the echo
 * for each sent chunk, and the stepping host's clock makes the timeouts pass in tens of yields.
 * Each run checks the ending and the single closing message, and most check that the port is left
 * closed.
 */
#include "../support/ScriptedPort.h"
#include "SteppingHost.h"
#include "TestTables.h"
#include "options/LoopBackTest.h"

#include <QtTest>

class tst_LoopBackTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void chooseWay_data();
    void chooseWay();
    void silentControlGetsACharacterSixTimes();
    void repeatsCountPerCharacter();
    void plugReturningAnotherByte();
    void stopDuringTheDrainEndsAtOnce();
    void portFailureIsReported();

private:
    SteppingHost m_host;
    ScriptedPort m_port;
};

// QtTest calls init on this one object before every test function, so the hooks and traffic a
// previous test left would otherwise carry into the next one.
void tst_LoopBackTest::init()
{
    m_host.messages.clear();
    m_host.onYield = nullptr;
    m_port.answer = nullptr;
    m_port.sent.clear();
    m_port.received.clear();
    m_port.failAfterPolls = -1;
    m_port.closedOrOpenMisuse = 0;
}

void tst_LoopBackTest::chooseWay_data()
{
    addColumns<bool, QList<MsgAnswer>, int, bool, int>(
        {"rs422", "answers", "questions", "runs", "way"});

    const int control = int(LoopBackTest::Way::ThroughControl);
    const int plug = int(LoopBackTest::Way::WithPlug);
    // Without rs422 the question comes first. Yes runs through the control with no plug notice. No
    // leads to the plug notice, whose Ok or Cancel decides whether the test runs, and Cancel on
    // the question ends with false.
    QTest::newRow("through the control") << false << QList{MsgAnswer::Yes} << 1 << true << control;
    QTest::newRow("plug, notice confirmed")
        << false << QList{MsgAnswer::No, MsgAnswer::Ok} << 2 << true << plug;
    QTest::newRow("plug, notice cancelled")
        << false << QList{MsgAnswer::No, MsgAnswer::Cancel} << 2 << false << plug;
    QTest::newRow("question cancelled") << false << QList{MsgAnswer::Cancel} << 1 << false << plug;
    // In 32 MP mode (rs422 true) the question is skipped and only the plug notice is shown.
    QTest::newRow("32 MP mode, plug notice confirmed")
        << true << QList{MsgAnswer::Ok} << 1 << true << plug;
    QTest::newRow("32 MP mode, plug notice cancelled")
        << true << QList{MsgAnswer::Cancel} << 1 << false << plug;
}

void tst_LoopBackTest::chooseWay()
{
    QFETCH(bool, rs422);
    QFETCH(QList<MsgAnswer>, answers);
    QFETCH(int, questions);
    QFETCH(bool, runs);
    QFETCH(int, way);
    for (MsgAnswer a : answers)
        m_host.answer(a);
    LoopBackTest::Way chosen;
    QCOMPARE(LoopBackTest::chooseWay(m_host, rs422, &chosen), runs);
    QCOMPARE(m_host.messages.size(), questions);
    if (runs)
        QCOMPARE(int(chosen), way);
    if (rs422 || questions == 2)
        QCOMPARE(m_host.messages.last().text,
                 QString("Please make sure that you have a Loop Back Plug installed\r\n"
                         "   on the serial port you are testing. Press OK to continue."));
}

void tst_LoopBackTest::silentControlGetsACharacterSixTimes()
{
    LoopBackTest test(m_port, m_host);
    QCOMPARE(test.run(LoopBackTest::Way::ThroughControl, 3, "4800"),
             LoopBackTest::Ending::TimedOut);
    QCOMPARE(m_port.commPort(), 3);
    QCOMPARE(m_port.settings(), QString("4800,e,7,1"));
    QCOMPARE(m_port.inputLen(), 1);
    QCOMPARE(m_port.sent, QByteArray("AAAAAA"));
    // Once, then after each of five silent seconds; the failure follows the
    // fifth repeat at once.
    QVERIFY2(m_host.yields >= 50 && m_host.yields <= 52,
             qPrintable(QString::number(m_host.yields)));
    QCOMPARE(m_host.messages.size(), 1);
    QCOMPARE(m_host.messages.first().text,
             QString("Loop Test Timeout Failure after  0 characters"));
    QCOMPARE(m_host.messages.first().icon, MsgIcon::Critical);
    QVERIFY(!m_port.portOpen());
    QCOMPARE(m_port.closedOrOpenMisuse, 0);
}

void tst_LoopBackTest::repeatsCountPerCharacter()
{
    // Every character is answered only at its fifth sending: four repeats
    // each, never five in a row, so the test keeps passing.
    QByteArray last;
    int sends = 0;
    // Longer chunks are echoed at once. For single characters the lambda counts consecutive sends
    // of the same byte: "A" is answered only on its fifth sending, and the first "B" resets the
    // count to 1.
    m_port.answer = [&](const QByteArray &data) {
        if (data.size() != 1)
            return data; // "@" CR LF
        sends = data == last ? sends + 1 : 1;
        last = data;
        return sends == 5 ? data : QByteArray();
    };
    LoopBackTest test(m_port, m_host);
    // The stop is requested when the status first reads "Loop Test # 1", and that is what lets
    // this run end as Passed.
    test.showStatus = [&](const QString &status) {
        if (status == "Status: Loop Test # 1")
            test.stop();
    };
    QCOMPARE(test.run(LoopBackTest::Way::ThroughControl, 1, "9600"), LoopBackTest::Ending::Passed);
    QVERIFY(m_port.sent.startsWith("AAAAABBBBBCCCCC"));
    QVERIFY(m_port.sent.contains("ZZZZZ@\r\n"));
    QCOMPARE(m_host.messages.size(), 1);
    QCOMPARE(m_host.messages.first().text, QString("Loop Test Passed"));
    QCOMPARE(m_host.messages.first().icon, MsgIcon::Exclamation);
    QVERIFY(!m_port.portOpen());
    QCOMPARE(m_port.closedOrOpenMisuse, 0);
}

void tst_LoopBackTest::plugReturningAnotherByte()
{
    // Every byte but char(200) is echoed, and char(200) comes back as "x". 200 characters match,
    // the 201st sent is the mismatch, and the failure message counts the 200.
    m_port.answer = [](const QByteArray &data) {
        return data == QByteArray(1, char(200)) ? QByteArray("x") : data;
    };
    QByteArray shown;
    LoopBackTest test(m_port, m_host);
    test.showReceived = [&](const QByteArray &c) { shown = c; };
    QCOMPARE(test.run(LoopBackTest::Way::WithPlug, 2, "38400"), LoopBackTest::Ending::Failed);
    QCOMPARE(m_port.settings(), QString("38400,n,8,1"));
    QCOMPARE(m_port.sent.size(), 201);
    QCOMPARE(shown, QByteArray("x"));
    QCOMPARE(m_host.messages.size(), 1);
    QCOMPARE(m_host.messages.first().text, QString("Loop Test Failed after  200 characters"));
    QCOMPARE(m_host.messages.first().icon, MsgIcon::Critical);
    QVERIFY(!m_port.portOpen());
}

void tst_LoopBackTest::stopDuringTheDrainEndsAtOnce()
{
    // The control answers "@" CR LF, and keeps chattering through the
    // drain; Stop closes the port in the middle of it.
    m_port.answer = [](const QByteArray &data) { return data; };
    LoopBackTest test(m_port, m_host);
    // The hook acts only once "@" CR LF is out and the port is still open. It puts noise in the
    // input, closes the port from outside and stops the test, so the drain has to end without
    // touching the closed port.
    m_host.onYield = [&] {
        if (!m_port.sent.endsWith("@\r\n") || !m_port.portOpen())
            return;
        m_port.received += "noise";
        m_port.setPortOpen(false);
        test.stop();
    };
    QCOMPARE(test.run(LoopBackTest::Way::ThroughControl, 1, "19200"), LoopBackTest::Ending::Passed);
    QVERIFY(m_port.sent.endsWith("Z@\r\n"));
    QCOMPARE(m_port.closedOrOpenMisuse, 0);
    QCOMPARE(m_host.messages.size(), 1);
    QCOMPARE(m_host.messages.first().text, QString("Loop Test Passed"));
}

void tst_LoopBackTest::portFailureIsReported()
{
    m_port.answer = [](const QByteArray &data) { return data; };
    // Echoing everything keeps the plug run going until the tenth poll throws. The device name in
    // the message follows the COM number 4 given to run.
    m_port.failAfterPolls = 10;
    LoopBackTest test(m_port, m_host);
    QCOMPARE(test.run(LoopBackTest::Way::WithPlug, 4, "9600"), LoopBackTest::Ending::PortFailed);
    QCOMPARE(m_host.messages.size(), 1);
    QCOMPARE(m_host.messages.first().text, QString("/dev/ttyTEST4: the device vanished"));
    QCOMPARE(m_host.messages.first().icon, MsgIcon::Critical);
    QVERIFY(!m_port.portOpen());
}

QTEST_GUILESS_MAIN(tst_LoopBackTest)
#include "tst_LoopBackTest.moc"
