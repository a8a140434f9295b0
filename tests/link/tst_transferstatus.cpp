#include "TestTables.h"
#include "link/LineFigures.h"
#include "link/SentLine.h"
#include "link/TransferStatus.h"

#include <QtTest>

class tst_TransferStatus : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void designTextsUntilFirstTick();
    void clockCarriesSecondsIntoMinutesAndHours_data();
    void clockCarriesSecondsIntoMinutesAndHours();
    void bytesAndRateLabels_data();
    void bytesAndRateLabels();
    void specialModeReplacesRate();
    void progress_data();
    void progress();
    void progressFrozenWhileDisabled();
    void showingStartsANewTransferOrKeepsTheClock();
    void cancelAsksForStopAndHides();
    void lineFiguresFromCountAndQueue();
    void sentLineTracesTheCountToTheDocument_data();
    void sentLineTracesTheCountToTheDocument();

private:
    // Ticks once a second until the clock reads `until`.
    void runTo(double until);

    double m_now = 0;
    std::unique_ptr<TransferStatus> m_status;
};

void tst_TransferStatus::init()
{
    m_now = 1000.3;
    m_status = std::make_unique<TransferStatus>([this] { return m_now; });
}

void tst_TransferStatus::runTo(double until)
{
    while (m_now + 1 <= until + 1e-9) {
        m_now += 1;
        m_status->tick();
    }
}

void tst_TransferStatus::designTextsUntilFirstTick()
{
    m_status->TotalBytes = 500;
    QCOMPARE(m_status->timeLabel(), QStringLiteral("Total Time Of Transmission: 0: 00. 00"));
    QCOMPARE(m_status->bytesLabel(), QStringLiteral("Total Bytes Sent: 0"));
    QCOMPARE(m_status->rateLabel(), QStringLiteral("Avg. Bits Per Second: 0"));
    QCOMPARE(m_status->statusLabel(), QStringLiteral("Status: Sending Data To CNC"));
    QCOMPARE(m_status->protocolLabel(), QStringLiteral("Protocol: XON/XOFF"));
}

void tst_TransferStatus::clockCarriesSecondsIntoMinutesAndHours_data()
{
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<QString>("shown");

    // The start lies one second back (1000.3 - 1 rounds to 999), so the
    // first tick already shows two seconds.
    QTest::newRow("first tick") << 1.0 << "0: 00. 02";
    QTest::newRow("one minute five seconds") << 64.0 << "0: 01. 05";
    QTest::newRow("59 seconds") << 58.0 << "0: 00. 59";
    QTest::newRow("the tick after 59 seconds") << 59.0 << "0: 01. 00";
    QTest::newRow("60 minutes become an hour") << 3599.0 << "1: 00. 00";
    QTest::newRow("past an hour") << 3725.0 << "1: 02. 06";
}

void tst_TransferStatus::clockCarriesSecondsIntoMinutesAndHours()
{
    QFETCH(double, elapsed);
    QFETCH(QString, shown);

    runTo(m_now + elapsed);
    QCOMPARE(m_status->timeLabel(), QStringLiteral("Total Time Of Transmission: ") + shown);
}

void tst_TransferStatus::bytesAndRateLabels_data()
{
    addColumns<qint32, double, QString, QString>({"totalBytes", "elapsed", "bytes", "rate"});

    // Start 999, so after 1.7 s the divisor is 3.0.
    QTest::newRow("sign position is a blank") << 1500 << 1.7 << "Total Bytes Sent:  1500"
                                              << "Avg. Data Characters Per Second:  500";
    QTest::newRow("rate truncates") << 1000 << 1.7 << "Total Bytes Sent:  1000"
                                    << "Avg. Data Characters Per Second:  333";
    QTest::newRow("nothing moved") << 0 << 1.7 << "Total Bytes Sent:  0"
                                   << "Avg. Data Characters Per Second:  0";
    QTest::newRow("negative count keeps its sign") << -200 << 1.7 << "Total Bytes Sent: -200"
                                                   << "Avg. Data Characters Per Second: -66";
    QTest::newRow("largest count") << 2147483647 << 1.7 << "Total Bytes Sent:  2147483647"
                                   << "Avg. Data Characters Per Second:  715827882";
}

void tst_TransferStatus::bytesAndRateLabels()
{
    QFETCH(qint32, totalBytes);
    QFETCH(double, elapsed);
    QFETCH(QString, bytes);
    QFETCH(QString, rate);

    m_status->TotalBytes = totalBytes;
    m_now += elapsed;
    m_status->tick();
    QCOMPARE(m_status->bytesLabel(), bytes);
    QCOMPARE(m_status->rateLabel(), rate);
}

void tst_TransferStatus::specialModeReplacesRate()
{
    bool rs422 = true;
    m_status->setSpecialModeSource([&] { return rs422; });
    m_status->TotalBytes = 100;
    m_now += 1;
    m_status->tick();
    QCOMPARE(m_status->rateLabel(), QStringLiteral("Special 32MP Mode"));
    rs422 = false;
    m_status->tick();
    QCOMPARE(m_status->rateLabel(), QStringLiteral("Avg. Data Characters Per Second:  43"));
}

void tst_TransferStatus::progress_data()
{
    addColumns<qint32, qint32, int>({"totalBytes", "fileLength", "bar"});

    QTest::newRow("half") << 500 << 1000 << 50;
    QTest::newRow("truncates") << 999 << 1000 << 99;
    QTest::newRow("padded last chunk stays full") << 200 << 101 << 100;
    QTest::newRow("large counts do not overflow") << 30000000 << 40000000 << 75;
    QTest::newRow("nothing expected") << 300 << 0 << 0;
    QTest::newRow("negative length") << 300 << -5 << 0;
}

void tst_TransferStatus::progress()
{
    QFETCH(qint32, totalBytes);
    QFETCH(qint32, fileLength);
    QFETCH(int, bar);

    QSignalSpy spy(m_status.get(), &TransferStatus::progressChanged);
    m_status->TotalBytes = totalBytes;
    m_status->FileLength = fileLength;
    m_status->tick();
    QCOMPARE(m_status->progress(), bar);
    if (bar != 0)
        QCOMPARE(spy.value(0).value(0).toInt(), bar);
}

void tst_TransferStatus::progressFrozenWhileDisabled()
{
    m_status->FileLength = 100;
    m_status->TotalBytes = 40;
    m_status->tick();
    m_status->setProgressEnabled(false);
    m_status->TotalBytes = 90;
    m_status->tick();
    QCOMPARE(m_status->progress(), 40);
    QCOMPARE(m_status->bytesLabel(), QStringLiteral("Total Bytes Sent:  90"));
}

void tst_TransferStatus::showingStartsANewTransferOrKeepsTheClock()
{
    QSignalSpy visible(m_status.get(), &TransferStatus::visibleChanged);
    m_status->FileLength = 100;
    m_status->TotalBytes = 50;
    runTo(m_now + 30);
    QCOMPARE(m_status->progress(), 50);

    // Shown again mid-transfer (the main window restored): the clock goes on.
    // A stop asked for meanwhile is not forgotten by showing the window.
    m_status->hide();
    m_status->TransferCanceled = true;
    m_status->show();
    QVERIFY(m_status->TransferCanceled);
    runTo(m_now + 1);
    QCOMPARE(m_status->timeLabel(), QStringLiteral("Total Time Of Transmission: 0: 00. 32"));
    QCOMPARE(m_status->progress(), 50);

    // A new transfer (TotalBytes 0): clock and bar start again.
    m_status->hide();
    m_status->TotalBytes = 0;
    m_now = 5000.6;
    m_status->show();
    QCOMPARE(m_status->progress(), 0);
    runTo(m_now + 1);
    QCOMPARE(m_status->timeLabel(), QStringLiteral("Total Time Of Transmission: 0: 00. 01"));
    QCOMPARE(visible.count(), 3);
    QVERIFY(m_status->isVisible());
}

void tst_TransferStatus::cancelAsksForStopAndHides()
{
    m_status->show();
    m_status->setProgressEnabled(false);
    m_status->cancel();
    QVERIFY(m_status->TransferCanceled);
    QVERIFY(m_status->progressEnabled());
    QVERIFY(!m_status->isVisible());
}

// What left the port is the count less the queue; a hold is time in which
// something waits and nothing leaves; the rate looks at the last seconds.
void tst_TransferStatus::lineFiguresFromCountAndQueue()
{
    LineFigures line;
    line.restart(10.0, 100000);
    // The system swallows 9,000 bytes at once; 1,000 wait in the queue.
    line.sample(10.0, 10000, 1000);
    QCOMPARE(line.figures().left, qint64(9000));
    // Then 2,000 a second leave, for ten seconds, in 0.1 s steps.
    double t = 10.0;
    qint64 left = 9000;
    for (int i = 0; i < 100; ++i) {
        t += 0.1;
        left += 200;
        line.sample(t, left + 1000, 1000);
    }
    LineFigures::Figures f = line.figures();
    QCOMPARE(f.left, qint64(29000));
    QVERIFY2(qAbs(f.rate - 2000) < 1, qPrintable(QString::number(f.rate)));
    QVERIFY(qAbs(f.secondsLeft - 71000 / 2000.0) < 0.1);
    QCOMPARE(f.xoffSeconds, 0.0);

    // Held for 1.5 s: nothing leaves while 1,000 bytes wait; then once more
    // for 0.5 s.
    for (const double span : {1.5, 0.5}) {
        for (int i = 0; i < int(span * 10 + 0.5); ++i) {
            t += 0.1;
            line.sample(t, left + 1000, 1000);
        }
        t += 0.1;
        left += 200;
        line.sample(t, left + 1000, 1000);
    }
    f = line.figures();
    QVERIFY2(qAbs(f.xoffSeconds - 2.0) < 1e-6, qPrintable(QString::number(f.xoffSeconds)));
    QVERIFY(qAbs(f.xoffLongestSeconds - 1.5) < 1e-6);
    // Over the last five seconds: 2.9 s of flow at 2,000, 2 s held.
    QVERIFY2(f.rate < 2000 && f.rate > 1000, qPrintable(QString::number(f.rate)));
    // An idle queue is no hold: the program has nothing more to send.
    t += 1;
    line.sample(t, left, 0);
    QVERIFY(qAbs(line.figures().xoffSeconds - 2.0) < 1e-6);
}

namespace
{
// "G90" before the document's three blocks and "M30" after them, as the
// preparation writes a run from the block on the document's line 10.
const QByteArray Prepared = "%\r\nG90\r\nN10 G1 X1\r\nN20 G1 X2\r\nN30 G1 X3\r\nM30\r\n%\r\n";
SevenBit::PreparedProgram preparedText(qint64 start, qint64 end, qint64 firstLine)
{
    SevenBit::PreparedProgram p;
    p.textStart = start;
    p.textEnd = end;
    p.textFirstLine = firstLine;
    return p;
}
} // namespace

void tst_TransferStatus::sentLineTracesTheCountToTheDocument_data()
{
    // The counts come in order, as a transfer's status window shows them.
    addColumns<QByteArray, int, int, int, int, QList<int>, QList<int>>(
        {"file", "textStart", "textEnd", "firstLine", "passChunk", "counts", "lines"});
    QTest::newRow("preparatory lines, then the blocks as their ends go out")
        << Prepared << 8 << 41 << 10 << 0 << QList<int>{0, 8, 17, 18, 19, 28, 29, 41}
        << QList<int>{0, 0, 0, 10, 10, 10, 11, 12};
    // A count may stop between the CR and the LF of a line end: the LF
    // after it does not end another line.
    QTest::newRow("finish lines and padding stay on the last block")
        << Prepared << 8 << 41 << 10 << 0 << QList<int>{18, 19, 49, 128}
        << QList<int>{10, 10, 12, 12};
    QTest::newRow("each pass starts again at the top")
        << Prepared << 8 << 41 << 10 << 128
        << QList<int>{30, 128, 128 + 18, 256 + 41, 2 * 128 + 128 + 8}
        << QList<int>{11, 12, 10, 12, 0};
    QTest::newRow("a count that leaps a whole pass")
        << Prepared << 8 << 41 << 10 << 128 << QList<int>{30, 256 + 19} << QList<int>{11, 10};
    QTest::newRow("the document as it is: lone LF and lone CR end lines too")
        << QByteArray("A\nB\rC\r\nD") << 0 << -1 << 1 << 0 << QList<int>{1, 2, 4, 6, 7, 8}
        << QList<int>{0, 1, 2, 3, 3, 3};
}

void tst_TransferStatus::sentLineTracesTheCountToTheDocument()
{
    QFETCH(QByteArray, file);
    QFETCH(int, textStart);
    QFETCH(int, textEnd);
    QFETCH(int, firstLine);
    QFETCH(int, passChunk);
    QFETCH(QList<int>, counts);
    QFETCH(QList<int>, lines);
    QTemporaryDir dir;
    QFile program(dir.filePath("NCORVEX.TMP"));
    QVERIFY(program.open(QIODevice::WriteOnly) && program.write(file) == file.size());
    program.close();

    SentLine sent(program.fileName(), preparedText(textStart, textEnd, firstLine), passChunk);
    QList<int> got;
    for (int count : std::as_const(counts))
        got << int(sent.lineAfter(count));
    QCOMPARE(got, lines);

    // The transfer deletes its file as it ends: what was known stands.
    QVERIFY(program.remove());
    QCOMPARE(sent.lineAfter(file.size()), qint64(lines.last()));
}

QTEST_GUILESS_MAIN(tst_TransferStatus)
#include "tst_transferstatus.moc"
