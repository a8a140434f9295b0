/*
 * Tests the simulator's command-line parser, parseSimOptions, and its escape decoder,
 * unescapeReply. On success, parseSimOptions returns a value that tests true and gives access to
 * the fields through ->. On failure it returns one that tests false and writes a reason into the
 * error string. The tests check the defaults with no arguments, check that every option lands in
 * its field, run a data-driven list of argument sets that must be refused, and run a data-driven
 * table of escaped reply text against the bytes expected.
 */
#include "SimOptions.h"

#include <QTest>

class tst_SimOptions : public QObject
{
    Q_OBJECT
private slots:
    void defaultsPlayTheRealControl();
    void readsEveryOption();
    void rejects_data();
    void rejects();
    void replyEscapes_data();
    void replyEscapes();
};

void tst_SimOptions::defaultsPlayTheRealControl()
{
    QString error;
    const auto o = parseSimOptions({}, &error);
    QVERIFY(o);
    QCOMPARE(o->baud, 19200);
    QCOMPARE(o->bufferSize, 256);
    // With no --rate, the rate is derived from the baud as a tenth of it: 19200 gives 1920, and
    // the last check in readsEveryOption shows 9600 giving 960.
    QCOMPARE(o->effectiveRate(), 1920.0); // the line's character rate
    QCOMPARE(o->idleSeconds, 3.0);
    QVERIFY(!o->plug && !o->silent && !o->probeReply && o->holdXoffAt < 0);
    QVERIFY(o->device.isEmpty() && o->capturePath.isEmpty());
    QVERIFY(o->cancelAfter < 0 && o->nakBlocks.isEmpty() && !o->noiseBeforeAck);
    QVERIFY(o->muteAfter < 0 && o->plugDrop < 0 && o->stopReadingAfter < 0);
    QVERIFY(o->noise.isEmpty() && o->floodByte < 0);
}

void tst_SimOptions::readsEveryOption()
{
    QString error;
    // Some options take two values: --hold-xoff-at reads a count and then seconds (500, 2.5), and
    // --flood reads a byte and then seconds. --reply takes the empty string as its value.
    QStringList args{"--device",  "/dev/ttyS1",     "--baud", "9600",     "--buffer",
                     "1024",      "--rate",         "0",      "--idle",   "0.5",
                     "--capture", "/tmp/c.bin",     "--plug", "--silent", "--reply",
                     "",          "--hold-xoff-at", "500",    "2.5"};
    args << QStringList{"--cancel-after", "7", "--nak-blocks", "3, 7,300", "--noise-before-ack"};
    args << QStringList{"--mute-after", "31", "--plug-drop", "200", "--nak-for", "4.5"};
    args << QStringList{"--stop-reading-after", "4096", "--stop-reading-on", "mp32: upload end"};
    // The noise text goes through the same escape decoding as a reply, so the escaped form must
    // compare equal to the raw bytes below.
    args << QStringList{"--noise", "C\\x13", "--flood", "67", "1.5"};
    const auto o = parseSimOptions(args, &error);
    QVERIFY2(o, qPrintable(error));
    QCOMPARE(o->device, QString("/dev/ttyS1"));
    QCOMPARE(o->baud, 9600);
    QCOMPARE(o->bufferSize, 1024);
    // An explicit --rate replaces the rate derived from the baud, and 0 is accepted here while a
    // negative rate is refused.
    QCOMPARE(o->effectiveRate(), 0.0);
    QCOMPARE(o->idleSeconds, 0.5);
    QCOMPARE(o->capturePath, QString("/tmp/c.bin"));
    QVERIFY(o->plug && o->silent);
    QVERIFY(o->probeReply && o->probeReply->isEmpty()); // an empty reply is silence, not "no reply"
    QCOMPARE(o->holdXoffAt, 500);
    QCOMPARE(o->holdSeconds, 2.5);
    QCOMPARE(o->cancelAfter, 7);
    // A space after a comma in the block list is accepted.
    QCOMPARE(o->nakBlocks, (QList<qint64>{3, 7, 300}));
    QVERIFY(o->noiseBeforeAck);
    QCOMPARE(o->muteAfter, 31);
    QCOMPARE(o->plugDrop, 200);
    QCOMPARE(o->nakSeconds, 4.5);
    QCOMPARE(o->stopReadingAfter, 4096);
    QCOMPARE(o->stopReadingOn, QString("mp32: upload end"));
    QCOMPARE(o->noise, QByteArray("C\x13"));
    QCOMPARE(o->floodByte, 67);
    QCOMPARE(o->floodSeconds, 1.5);
    QCOMPARE(parseSimOptions({"--baud", "9600"}, &error)->effectiveRate(), 960.0);
}

void tst_SimOptions::rejects_data()
{
    // Each row must make the parse fail and must also leave a non-empty reason.
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown option") << QStringList{"--rs232"};
    QTest::newRow("missing value") << QStringList{"--baud"};
    QTest::newRow("baud not a number") << QStringList{"--baud", "fast"};
    QTest::newRow("negative rate") << QStringList{"--rate", "-5"};
    QTest::newRow("buffer too small") << QStringList{"--buffer", "2"};
    // --hold-xoff-at and --flood both need their seconds value; with only the first value given,
    // that counts as a missing value.
    QTest::newRow("hold without seconds") << QStringList{"--hold-xoff-at", "100"};
    QTest::newRow("zero idle") << QStringList{"--idle", "0"};
    // A zero count is refused even though the defaults use a negative number to mean off.
    QTest::newRow("cancel after nothing") << QStringList{"--cancel-after", "0"};
    QTest::newRow("nak block list with a gap") << QStringList{"--nak-blocks", "3,,7"};
    QTest::newRow("nak block not a number") << QStringList{"--nak-blocks", "three"};
    QTest::newRow("plug drop beyond a byte") << QStringList{"--plug-drop", "256"};
    QTest::newRow("mute after a fraction") << QStringList{"--mute-after", "2.5"};
    QTest::newRow("stop reading after a negative count")
        << QStringList{"--stop-reading-after", "-1"};
    // An empty match text is refused, unlike an empty --reply, which is accepted.
    QTest::newRow("stop reading on nothing") << QStringList{"--stop-reading-on", ""};
    QTest::newRow("flood beyond a byte") << QStringList{"--flood", "256", "5"};
    QTest::newRow("flood without seconds") << QStringList{"--flood", "67"};
}

void tst_SimOptions::rejects()
{
    QFETCH(QStringList, args);
    QString error;
    QVERIFY(!parseSimOptions(args, &error));
    QVERIFY(!error.isEmpty());
}

void tst_SimOptions::replyEscapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain") << "AA" << QByteArray("AA");
    QTest::newRow("A then CR") << "A\\r" << QByteArray("A\r");
    QTest::newRow("line ends and tab") << "\\n\\t" << QByteArray("\n\t");
    // A \x escape reads two hex digits, and \x00 yields a real zero byte, so the expected array is
    // built with an explicit length of 2.
    QTest::newRow("hex") << "\\x7f\\x00" << QByteArray("\x7f\0", 2);
    QTest::newRow("backslash") << "a\\\\b" << QByteArray("a\\b");
    // An escape that does not parse is kept literally instead of being dropped.
    QTest::newRow("bad hex kept") << "\\xZ" << QByteArray("\\xZ");
    QTest::newRow("trailing backslash kept") << "A\\" << QByteArray("A\\");
}

void tst_SimOptions::replyEscapes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(unescapeReply(text), bytes);
}

QTEST_GUILESS_MAIN(tst_SimOptions)
#include "tst_simoptions.moc"
