/*
 * Tests the settings catalogue: the list from all() of every setting with its key, kind and store,
 * and the helpers that read and write those settings through clsIniFile or, for window geometry,
 * QSettings. Integers come back as qint16, and history counts are clamped to 0 through
 * HistoryLimit while other integers are not. Text may hold line breaks only in the ## form that
 * EncodeLineBreaks produces. init gives every test a new temporary directory, and m_host holds the
 * messages checked at the end of the round trip.
 */
#include "FakeHost.h"
#include "TestTables.h"
#include "settings/SettingsCatalogue.h"
#include "settings/clsIniFile.h"

#include <QFile>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace SettingsCatalogue;

class tst_SettingsCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void encoding_data();
    void encoding();
    void everyKeyRoundTrips();
    void defaultsOfAMissingFile();
    void readsAStoredFileByItsKeyNames();
    void historyKeys();
    void historyCountsAreClamped_data();
    void historyCountsAreClamped();
    void geometry_data();
    void geometry();
    void geometryRoundTrip();

private:
    // The mix of cases in the file name is used as it stands.
    QString iniPath() const { return m_dir->filePath("NCOrvex.INI"); }
    // The settings file as another program left it.
    bool storeFile(const QByteArray &bytes) const
    {
        QFile f(iniPath());
        // Returns false if the file cannot be opened or not every byte is written.
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

    FakeHost m_host;
    // A unique_ptr lets init replace the directory; the old one is removed with its files when it
    // is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_SettingsCatalogue::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_SettingsCatalogue::encoding_data()
{
    // typed is what the user enters, stored is what EncodeLineBreaks makes of it, and readBack is
    // what DecodeLineBreaks gives from the stored text.
    addColumns<QString, QString, QString>({"typed", "stored", "readBack"});

    QTest::newRow("two lines") << "G90\r\nG17"
                               << "G90##G17"
                               << "G90\r\nG17";
    QTest::newRow("trailing line break") << "G90\r\n"
                                         << "G90##"
                                         << "G90\r\n";
    QTest::newRow("empty lines") << "\r\n\r\nM30"
                                 << "####M30"
                                 << "\r\n\r\nM30";
    // Only the CR LF pair is encoded, so a single CR or LF passes through unchanged.
    QTest::newRow("lone CR and lone LF stay") << "a\rb\nc"
                                              << "a\rb\nc"
                                              << "a\rb\nc";
    QTest::newRow("LF CR is no pair") << "a\n\rb"
                                      << "a\n\rb"
                                      << "a\n\rb";
    // Decoding cannot tell a typed ## from an encoded line break, so this text changes on the way
    // back.
    QTest::newRow("typed ## becomes a line break") << "N10 ##"
                                                   << "N10 ##"
                                                   << "N10 \r\n";
    // The trailing # and the encoded pair give ###; decoding reads the first two as the line
    // break, so the # reappears at the start of the next line.
    QTest::newRow("# at a line end moves to the next line") << "G90#\r\nG17"
                                                            << "G90###G17"
                                                            << "G90\r\n#G17";
    QTest::newRow("three # decode once") << "###"
                                         << "###"
                                         << "\r\n#";
    // Read from the left, #### is two pairs and so two line breaks.
    QTest::newRow("four # decode twice") << "####"
                                         << "####"
                                         << "\r\n\r\n";
    QTest::newRow("no line break") << "G0 X0"
                                   << "G0 X0"
                                   << "G0 X0";
}

void tst_SettingsCatalogue::encoding()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, readBack);
    QCOMPARE(EncodeLineBreaks(typed), stored);
    QCOMPARE(DecodeLineBreaks(stored), readBack);
    // CR LF and ## are both two characters, so encoding never changes the length.
    QCOMPARE(stored.size(), typed.size());

    // And through the file, as the options dialog stores it. A lone CR or LF
    // left in the stored text is refused by the writer; the dialog never
    // leaves one, as its lines always end in CR LF.
    clsIniFile ini(iniPath());
    // A lone CR or LF survives encoding; the writer then refuses the text and nothing is stored
    // under the key.
    if (stored.contains(QLatin1Char('\n')) || stored.contains(QLatin1Char('\r'))) {
        QVERIFY(!writeText(ini, PrepCode, stored));
        QCOMPARE(readText(ini, PrepCode), QString());
        return;
    }
    // Stores the encoded text and checks that decoding what is read back gives the expected
    // result.
    QVERIFY(writeText(ini, PrepCode, EncodeLineBreaks(typed)));
    QCOMPARE(DecodeLineBreaks(readText(ini, PrepCode)), readBack);
}

// Writes a distinct value for every setting kept in the ini file, then reads all of them through a
// new object.
void tst_SettingsCatalogue::everyKeyRoundTrips()
{
    const QString path = iniPath();
    QSet<QString> keys;
    {
        // The block ends before the reading pass, so this writing object is gone before the fresh
        // one reads the file.
        clsIniFile ini(path);
        // Ordinary integers count up from 2 and history counts from 1; the reading pass repeats
        // the same sequence over all() in the same order, so each setting expects the value it was
        // given.
        qint16 n = 2;
        qint16 count = 1;
        for (const Setting &s : all()) {
            // Keys are compared in upper case, so two keys differing only in case are reported,
            // including those of settings stored elsewhere.
            QVERIFY2(!keys.contains(QString(s.key).toUpper()), s.key);
            keys.insert(QString(s.key).toUpper());
            if (s.store != Store::Ini)
                continue;
            switch (s.kind) {
            case Kind::Int:
                QVERIFY(writeInt(ini, s, n++));
                break;
            case Kind::HistoryCount:
                QVERIFY(writeInt(ini, s, count++));
                break;
            case Kind::Text:
            case Kind::EncodedText:
                // The blanks at both ends and the character above 127 check that neither is lost
                // on the way through the file.
                QVERIFY(writeText(ini, s,
                                  QStringLiteral(" text of %1 \xe9 ").arg(QLatin1String(s.key))));
                break;
            case Kind::HistoryItem:
                // Every item from 0 to HistoryLimit - 1 is written, with quotes and a # inside the
                // value.
                for (int i = 0; i < HistoryLimit; ++i)
                    QVERIFY(writeItem(
                        ini, s, i, QStringLiteral("\"%1 #%2\"").arg(QLatin1String(s.key)).arg(i)));
                break;
            // Geometry goes through QSettings and is covered by the geometry tests below.
            case Kind::Twips:
                break;
            }
        }
    }
    // A fresh object, as the next start of the program.
    clsIniFile ini(path);
    qint16 n = 2;
    qint16 count = 1;
    for (const Setting &s : all()) {
        if (s.store != Store::Ini)
            continue;
        switch (s.kind) {
        case Kind::Int:
            QCOMPARE(readInt(ini, s), n++);
            break;
        case Kind::HistoryCount:
            QCOMPARE(readInt(ini, s), count++);
            break;
        case Kind::Text:
        case Kind::EncodedText:
            QCOMPARE(readText(ini, s),
                     QStringLiteral(" text of %1 \xe9 ").arg(QLatin1String(s.key)));
            break;
        case Kind::HistoryItem:
            for (int i = 0; i < HistoryLimit; ++i)
                QCOMPARE(readItem(ini, s, i),
                         QStringLiteral("\"%1 #%2\"").arg(QLatin1String(s.key)).arg(i));
            break;
        case Kind::Twips:
            break;
        }
    }
    // The round trip must not make the code report any message to the host.
    QVERIFY(m_host.messages.isEmpty());
}

void tst_SettingsCatalogue::defaultsOfAMissingFile()
{
    clsIniFile ini(iniPath());
    // Without a file each setting gives its default, for example 5 for the baud rate.
    QCOMPARE(readInt(ini, Baudrate), qint16(5));
    QCOMPARE(readInt(ini, EmbeddedOptimization), qint16(1));
    QCOMPARE(readInt(ini, Protocol), qint16(1));
    QCOMPARE(readInt(ini, ErrorChecking), qint16(1));
    QCOMPARE(readInt(ini, ComPort), qint16(0));
    QCOMPARE(readText(ini, PrepCode), QString());
    QCOMPARE(readText(ini, comDevice(3)), QString());
    // Reading never creates the file.
    QVERIFY(!QFile::exists(iniPath()));
}

void tst_SettingsCatalogue::readsAStoredFileByItsKeyNames()
{
    // A settings file as earlier versions of the program wrote it.
    const QByteArray stored = "[General]\r\n"
                              "Baudrate=4\r\n"
                              "COM Port=1\r\n"
                              "RS422 Mode=1\r\n"
                              "Embedded Optimiziation=0\r\n"
                              "BuildNC Optimiziation=1\r\n"
                              "Finish Code=M5##M30\r\n"
                              "Prep Code=G90##G17\r\n"
                              "DNC Options=2\r\n"
                              "Protocol=0\r\n"
                              "PUOption=3\r\n"
                              "Search Item Size=2\r\n"
                              "SearchItem0=G01\r\n"
                              "SearchItem1=M06\r\n"
                              "RSearch Item Size=1\r\n"
                              "RSearchItem0=X10\r\n";
    // Each setting reads the key whose text matches its key exactly, whatever the member is
    // called, as with EmbeddedOptimization.
    QVERIFY(storeFile(stored));

    clsIniFile ini(iniPath());
    QCOMPARE(readInt(ini, Baudrate), qint16(4));
    QCOMPARE(readInt(ini, ComPort), qint16(1));
    QCOMPARE(readInt(ini, RS422Mode), qint16(1));
    QCOMPARE(readInt(ini, EmbeddedOptimization), qint16(0));
    QCOMPARE(readInt(ini, BuildNCOptimization), qint16(1));
    QCOMPARE(DecodeLineBreaks(readText(ini, FinishCode)), QString("M5\r\nM30"));
    QCOMPARE(DecodeLineBreaks(readText(ini, PrepCode)), QString("G90\r\nG17"));
    QCOMPARE(readInt(ini, DncOptions), qint16(2));
    QCOMPARE(readInt(ini, Protocol), qint16(0));
    QCOMPARE(readInt(ini, PUOption), qint16(3));
    QCOMPARE(readInt(ini, SearchItemSize), qint16(2));
    QCOMPARE(readItem(ini, SearchItem, 1), QString("M06"));
    QCOMPARE(readItem(ini, RSearchItem, 0), QString("X10"));
    QCOMPARE(readInt(ini, RSearchItemSize), qint16(1));
}

void tst_SettingsCatalogue::historyKeys()
{
    // The index is appended in decimal without padding, so item 10 gets two digits.
    QCOMPARE(itemKey(SearchItem, 0), QString("SearchItem0"));
    QCOMPARE(itemKey(RSearchItem, 9), QString("RSearchItem9"));
    QCOMPARE(itemKey(ReplaceItem, 10), QString("ReplaceItem10"));
    // comDevice(n) gives the setting for port n, with the number inside the key.
    QCOMPARE(QString(comDevice(1).key), QString("COM 1 Device"));
    QCOMPARE(QString(comDevice(4).key), QString("COM 4 Device"));
}

void tst_SettingsCatalogue::historyCountsAreClamped_data()
{
    QTest::addColumn<QByteArray>("stored"); // empty: no such key
    QTest::addColumn<int>("expected");

    // A count is limited to 0 through HistoryLimit, so 32767 and 11 both become HistoryLimit,
    // which the full row shows to be 10.
    QTest::newRow("corrupted 32767") << QByteArray("32767") << HistoryLimit;
    QTest::newRow("one too many") << QByteArray("11") << HistoryLimit;
    QTest::newRow("full") << QByteArray("10") << 10;
    QTest::newRow("three") << QByteArray("3") << 3;
    QTest::newRow("negative") << QByteArray("-5") << 0;
    // 65535 read into 16 bits is -1, which rises to 0; 70000 minus 65536 is 4464, which falls to
    // HistoryLimit.
    QTest::newRow("65535 wraps to -1") << QByteArray("65535") << 0;
    QTest::newRow("70000 wraps to 4464") << QByteArray("70000") << HistoryLimit;
    QTest::newRow("missing") << QByteArray() << 0;
}

void tst_SettingsCatalogue::historyCountsAreClamped()
{
    // The dialogs read as many items as the count says, each from the file.
    QFETCH(QByteArray, stored);
    QFETCH(int, expected);
    QByteArray file = "[General]\r\n";
    // Baudrate gets the same value so that it can be compared with the counts; an empty stored
    // value writes no key at all.
    for (const Setting &s : {SearchItemSize, RSearchItemSize, ReplaceItemSize, Baudrate})
        if (!stored.isEmpty())
            file += QByteArray(s.key) + '=' + stored + "\r\n";
    QVERIFY(storeFile(file));

    clsIniFile ini(iniPath());
    for (const Setting &s : {SearchItemSize, RSearchItemSize, ReplaceItemSize}) {
        // The three settings must be of the count kind for the clamping to apply.
        QCOMPARE(s.kind, Kind::HistoryCount);
        QCOMPARE(int(readInt(ini, s)), expected);
    }
    // Other integers are not counts and keep what the file says.
    if (stored == "32767")
        QCOMPARE(readInt(ini, Baudrate), qint16(32767));
}

void tst_SettingsCatalogue::geometry_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: never written
    QTest::addColumn<float>("expected");

    // A value never written gives MainLeft's default of 1000.
    QTest::newRow("never written") << QVariant() << 1000.0f;
    QTest::newRow("number") << QVariant("1234.5") << 1234.5f;
    QTest::newRow("negative on a left screen") << QVariant("-2880") << -2880.0f;
    // Blanks around a number are accepted.
    QTest::newRow("blanks around") << QVariant(" 720 ") << 720.0f;
    // Text that is not a finite number also gives the default, as do the empty, inf and nan rows
    // below.
    QTest::newRow("not a number") << QVariant("wide") << 1000.0f;
    QTest::newRow("empty") << QVariant("") << 1000.0f;
    QTest::newRow("infinite") << QVariant("inf") << 1000.0f;
    QTest::newRow("nan") << QVariant("nan") << 1000.0f;
}

void tst_SettingsCatalogue::geometry()
{
    QFETCH(QVariant, stored);
    QFETCH(float, expected);
    // Geometry uses a QSettings file in ini format, with its keys under the Settings group.
    QSettings store(m_dir->filePath("user.conf"), QSettings::IniFormat);
    if (stored.isValid())
        store.setValue(QStringLiteral("Settings/MainLeft"), stored);
    QCOMPARE(readTwips(store, MainLeft), expected);
}

void tst_SettingsCatalogue::geometryRoundTrip()
{
    QSettings store(m_dir->filePath("user.conf"), QSettings::IniFormat);
    // Defaults are 1000 for the top and 6500 for width and height.
    QCOMPARE(readTwips(store, MainTop), 1000.0f);
    QCOMPARE(readTwips(store, MainWidth), 6500.0f);
    QCOMPARE(readTwips(store, MainHeight), 6500.0f);
    writeTwips(store, MainWidth, 12345.0f);
    // A whole number is written without a decimal part.
    QCOMPARE(store.value("Settings/MainWidth").toString(), QString("12345"));
    QCOMPARE(readTwips(store, MainWidth), 12345.0f);
}

// No widgets are used, so no GUI application is needed.
QTEST_GUILESS_MAIN(tst_SettingsCatalogue)
#include "tst_SettingsCatalogue.moc"
