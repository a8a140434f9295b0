/*
 * Checks the Xmodem block framing and the block-number sequence against tables worked out by hand.
 * block() turns a number and some data into one 132-byte block, and the test checks each field by
 * its position; nextBlockNumber() is checked to step by one and to wrap from 255 to 0.
 */
#include "TestTables.h"
#include "link/Xmodem.h"

#include <QTest>

// The Xmodem block framing against values worked out by hand.
class tst_Xmodem : public QObject
{
    Q_OBJECT
private slots:
    void block_data();
    void block();
    void nextBlockNumber_data();
    void nextBlockNumber();
};

void tst_Xmodem::block_data()
{
    // Each row gives the block number, the data handed in, the expected complement byte (255 minus
    // the number, so 200 gives 55), the 128-byte payload after padding or cutting, and the
    // checksum, which is the payload's byte sum modulo 256.
    addColumns<int, QByteArray, int, QByteArray, int>(
        {"number", "data", "complement", "payload", "checksum"});

    // Between them, low and high hold every byte value once, so the checksum must treat bytes with
    // the top bit set as unsigned.
    QByteArray low, high;
    for (int i = 0; i < 128; ++i) {
        low += char(i);
        high += char(128 + i);
    }
    // 128 x 65 = 8320 = 32 x 256 + 128.
    QTest::newRow("block 1, full of A")
        << 1 << QByteArray(128, 'A') << 254 << QByteArray(128, 'A') << 128;
    // 65 + 127 x 32 = 4129 = 16 x 256 + 33.
    QTest::newRow("block 255, one byte padded with blanks")
        << 255 << QByteArray("A") << 0 << QByteArray("A") + QByteArray(127, ' ') << 33;
    // 128 x 32 = 4096: the blanks alone sum to 0.
    QTest::newRow("block 0 after 255, only padding")
        << 0 << QByteArray() << 255 << QByteArray(128, ' ') << 0;
    // 0 + 1 + ... + 127 = 8128 = 31 x 256 + 192.
    QTest::newRow("bytes 0 to 127") << 2 << low << 253 << low << 192;
    // 128 + ... + 255 = 24512 = 95 x 256 + 192.
    QTest::newRow("bytes 128 to 255") << 200 << high << 55 << high << 192;
    // Only 128 bytes go in a block; 128 x 66 = 8448 = 33 x 256.
    QTest::newRow("more than a block of data")
        << 7 << QByteArray(200, 'B') << 248 << QByteArray(128, 'B') << 0;
}

void tst_Xmodem::block()
{
    QFETCH(int, number);
    QFETCH(QByteArray, data);
    QFETCH(int, complement);
    QFETCH(QByteArray, payload);
    QFETCH(int, checksum);

    // The layout is start byte 1, number, complement, 128 payload bytes, then one checksum byte: 3
    // + 128 + 1 = 132.
    const QByteArray b = Xmodem::block(quint8(number), data);
    QCOMPARE(b.size(), 132);
    QCOMPARE(int(uchar(b.at(0))), 1);
    QCOMPARE(int(uchar(b.at(1))), number);
    QCOMPARE(int(uchar(b.at(2))), complement);
    QCOMPARE(b.mid(3, 128), payload);
    QCOMPARE(int(uchar(b.at(131))), checksum);
    // The standalone checksum must agree with the byte that block() wrote, so the two cannot drift
    // apart.
    QCOMPARE(int(Xmodem::checksum(payload)), checksum);
}

void tst_Xmodem::nextBlockNumber_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("next");
    QTest::newRow("first to second") << 1 << 2;
    QTest::newRow("254 to 255") << 254 << 255;
    QTest::newRow("255 wraps to 0, not 1") << 255 << 0;
    QTest::newRow("0 to 1") << 0 << 1;
}

void tst_Xmodem::nextBlockNumber()
{
    QFETCH(int, number);
    QFETCH(int, next);
    QCOMPARE(int(Xmodem::nextBlockNumber(quint8(number))), next);
}

QTEST_GUILESS_MAIN(tst_Xmodem)
#include "tst_xmodem.moc"
