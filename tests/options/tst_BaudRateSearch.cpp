/*
 * Checks the automatic rate search over a scripted port. Each rate is chosen through the
 * selectRate hook in list order. The port is reopened at that rate with even parity, 7 data bits
 * and 1 stop bit, and a probe "A" is sent. The answer lambda echoes "A" only at the row's control
 * rate, so each row fixes where the search stops, what it sent and which single message it shows.
 * A second test arms a port failure and expects the device's error to be reported with the port
 * left closed.
 */
#include "../support/ScriptedPort.h"
#include "SteppingHost.h"
#include "TestTables.h"
#include "options/BaudRateSearch.h"

#include <QtTest>

namespace
{
// Nine rates, indices 0 to 8, and the search's index is mapped through this list. A control at
// "9600" is therefore found at index 4.
const QStringList Rates = {"300",   "1200",  "2400",  "4800",  "9600",
                           "19200", "38400", "57600", "115200"};
}

class tst_BaudRateSearch : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void portFailureIsReported();
};

void tst_BaudRateSearch::answers_data()
{
    addColumns<QString, QByteArray, int, QString, int>(
        {"controlRate", "rightAnswer", "ending", "message", "lastIndex"});

    // At a wrong rate the line garbles the echo into one odd byte.
    QTest::newRow("found at the fifth rate")
        << "9600" << QByteArray("A") << int(BaudRateSearch::Ending::Found)
        << "Auto Detect Successful" << 4;
    QTest::newRow("found at the first rate")
        << "300" << QByteArray("A") << int(BaudRateSearch::Ending::Found)
        << "Auto Detect Successful" << 0;
    QTest::newRow("an answer other than A is none")
        << "9600" << QByteArray("a") << int(BaudRateSearch::Ending::Failed) << "Auto Detect Failed"
        << 8;
}

void tst_BaudRateSearch::answers()
{
    QFETCH(QString, controlRate);
    QFETCH(QByteArray, rightAnswer);
    QFETCH(int, ending);
    QFETCH(QString, message);
    QFETCH(int, lastIndex);

    SteppingHost host;
    ScriptedPort port;
    // Anything but the single probe gets no reply, the "@" CR LF sent after a hit included.
    port.answer = [&](const QByteArray &data) {
        if (data != "A")
            return QByteArray();
        return port.settings() == controlRate + ",e,7,1" ? rightAnswer : QByteArray("\x7f");
    };
    BaudRateSearch search(port, host);
    QList<int> selected;
    search.selectRate = [&](int index) {
        selected << index;
        return Rates.at(index);
    };
    QCOMPARE(int(search.run(2)), ending);

    QList<int> expected;
    for (int i = 0; i <= lastIndex; ++i)
        expected << i;
    QCOMPARE(selected, expected);
    QCOMPARE(port.commPort(), 2);
    QCOMPARE(port.settings(), Rates.at(lastIndex) + ",e,7,1");
    QCOMPARE(port.opens, lastIndex + 1);
    // One probe per rate; "@" CR LF clears the control's line after a hit.
    QByteArray probes = QByteArray(lastIndex + 1, 'A');
    // For a hit at index 4 this expects "AAAAA@\r\n". A failed search sends only its nine probes.
    if (ending == int(BaudRateSearch::Ending::Found))
        probes += "@\r\n";
    QCOMPARE(port.sent, probes);
    QCOMPARE(host.messages.size(), 1);
    QCOMPARE(host.messages.first().text, message);
    QCOMPARE(host.messages.first().icon, MsgIcon::Exclamation);
    QVERIFY(!port.portOpen());
    QCOMPARE(port.closedOrOpenMisuse, 0);
}

void tst_BaudRateSearch::portFailureIsReported()
{
    SteppingHost host;
    ScriptedPort port;
    port.failAfterPolls = 3;
    BaudRateSearch search(port, host);
    search.selectRate = [](int index) { return Rates.at(index); };
    QCOMPARE(search.run(1), BaudRateSearch::Ending::PortFailed);
    QCOMPARE(host.messages.size(), 1);
    QCOMPARE(host.messages.first().text, QString("/dev/ttyTEST1: the device vanished"));
    QCOMPARE(host.messages.first().icon, MsgIcon::Critical);
    QVERIFY(!port.portOpen());
}

QTEST_GUILESS_MAIN(tst_BaudRateSearch)
#include "tst_BaudRateSearch.moc"
