/*
 * Checks that Capture::Session, fed the port's arrivals however they are split, yields exactly the
 * text between the opening and closing % with each LF CR pair written as CR LF. After every feed,
 * data is pulled with next() until it returns false, and feeding stops once the session reports
 * finished.
 */
#include "receive/Capture.h"

#include <QtTest>

// The capture of a punch-out, fed in the pieces the port delivers.
class tst_Capture : public QObject
{
    Q_OBJECT

private slots:
    void session_data();
    void session();
};

void tst_Capture::session_data()
{
    QTest::addColumn<QByteArrayList>("arrivals");
    QTest::addColumn<QByteArray>("document");

    // Input pairs arrive as LF CR, while the document holds CR LF, and the closing mark is
    // followed by CR CR LF.
    QTest::newRow("one burst") << QByteArrayList{"%\n\rO1000\n\r%\n\r"}
                               << QByteArray("%\r\nO1000\r\n%\r\r\n");
    QTest::newRow("banner before the opening mark")
        << QByteArrayList{"PUNCHING\n\r", "%\n\rT1\n\r%\n\r"} << QByteArray("%\r\nT1\r\n%\r\r\n");
    QTest::newRow("data after the closing mark is dropped")
        << QByteArrayList{"%\n\rT1\n\r%\n\rMORE\n\r%"} << QByteArray("%\r\nT1\r\n%\r\r\n");
    // The second arrival makes a chunk of 102 characters ending with the
    // LF of a pair; its CR starts the next chunk.
    const QByteArray line(99, 'A');
    QTest::newRow("LF CR split between chunks")
        << QByteArrayList{"%", "\n\r" + line + "\n", "\rB\n\r%\n\r"}
        << QByteArray("%\r\n" + line + "\r\nB\r\n%\r\r\n");
    QTest::newRow("empty lines keep their places")
        << QByteArrayList{"%\n\rA\n\r\n\rB\n\r%\n\r"} << QByteArray("%\r\nA\r\n\r\nB\r\n%\r\r\n");
    QTest::newRow("a CR starting a chunk without a split pair is data")
        << QByteArrayList{"%", QByteArray(101, 'C'), "\rD\n\r%"}
        << QByteArray("%" + QByteArray(101, 'C') + "\rD\r\n%\r\r\n");
    // The leading junk bytes and each half of every pair arrive alone, so every split point is
    // exercised.
    QTest::newRow("byte by byte") << [] {
        QByteArrayList one;
        for (char c : QByteArray("xx%\n\rN1 G0\n\rN2\n\r%\n\r"))
            one << QByteArray(1, c);
        return one;
    }() << QByteArray("%\r\nN1 G0\r\nN2\r\n%\r\r\n");
}

void tst_Capture::session()
{
    QFETCH(QByteArrayList, arrivals);
    QFETCH(QByteArray, document);

    Capture::Session s;
    QByteArray got, raw, text;
    qint64 rawTotal = 0;
    for (const QByteArray &piece : arrivals) {
        if (s.finished())
            break; // what follows the closing mark is never read
        s.feed(piece);
        while (s.next(raw, text)) {
            got += text;
            rawTotal += raw.size();
        }
    }
    QVERIFY(s.finished());
    // One count for the opening mark and one for the closing mark.
    QCOMPARE(s.endMarkCount(), qint16(2));
    QCOMPARE(got, document);
    // Each chunk also hands back its raw bytes, and some must have been reported.
    QVERIFY(rawTotal > 0);
    QVERIFY(!s.next(raw, text));
}

QTEST_GUILESS_MAIN(tst_Capture)
#include "tst_capture.moc"
