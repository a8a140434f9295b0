// A damaged settings file at start-up, Options > Apply and Find and Replace:
// the program starts on defaults, stores what the operator applies, and
// keeps the damaged lines it does not own.
#include "../shell/MainWindowFixture.h"
#include "options/frmOptions.h"
#include "search/frmReplace.h"

#include <QComboBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

namespace SC = SettingsCatalogue;

namespace
{

QByteArray binary()
{
    QRandomGenerator gen(13); // the same bytes on every run
    QByteArray bytes(64 * 1024, '\0');
    for (char &c : bytes)
        c = char(gen.bounded(256));
    return bytes;
}

// A literal with every byte, NULs included.
template <size_t N> QByteArray raw(const char (&bytes)[N])
{
    return QByteArray(bytes, N - 1);
}

} // namespace

class tst_SettingsFaults : public QObject
{
    Q_OBJECT
private slots:
    void damagedFileStartsAppliesAndReplaces_data();
    void damagedFileStartsAppliesAndReplaces();
};

void tst_SettingsFaults::damagedFileStartsAppliesAndReplaces_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("binary") << binary();
    QTest::newRow("binary inside the section") << "[General]\r\n" + binary() + "\r\nBaudrate=2\r\n";
    QTest::newRow("a 1 MB line") << "[General]\r\nPrep Code=" + QByteArray(1024 * 1024, 'G') +
                                        "\r\nBaudrate=2\r\n";
    QTest::newRow("NUL in keys and values")
        << raw("[General]\r\nBaudrate=3\0\0\r\nRSearch\0Item Size=2\r\nRSearchItem0=\0G1\r\n");
    QTest::newRow("no final line end") << QByteArray("[General]\r\nBaudrate=2\r\nRSearchItem0=G0");
    QTest::newRow("last line ends in a lone CR")
        << QByteArray("[General]\r\nRSearch Item Size=1\r\nRSearchItem0=G0\r");
    QTest::newRow("absurd counts")
        << QByteArray("[General]\r\nRSearch Item Size=32767\r\nReplace Item Size=-5\r\n"
                      "Baudrate=99999999999999999999\r\nCom Port=-32768\r\n");
    QTest::newRow("a section header left open") << QByteArray("[General\r\nBaudrate=2\r\n[");
}

void tst_SettingsFaults::damagedFileStartsAppliesAndReplaces()
{
    QFETCH(QByteArray, content);

    MainWindowFixture fx;
    const QString ini = fx.iniPath();
    QVERIFY(fx.writeSettings(content));

    // Start-up reads and leaves the file alone.
    auto main = fx.makeMain();
    QVERIFY2(fx.host.messages.isEmpty(), qPrintable(fx.host.messages.value(0).text));
    QCOMPARE(fx.readFile(ini), content);
    frmReplace *replace = main->replaceDialog();
    QVERIFY(replace->SearchItem->count() <= SC::HistoryLimit);
    QVERIFY(replace->ReplaceItem->count() <= SC::HistoryLimit);

    // Apply stores the dialog's choice.
    frmOptions *options = main->options();
    options->show();
    options->BaudRate->setCurrentIndex(1);
    options->Apply->click();
    QVERIFY2(fx.host.messages.isEmpty(), qPrintable(fx.host.messages.value(0).text));
    {
        clsIniFile file(ini);
        QCOMPARE(SC::readInt(file, SC::Baudrate), qint16(1));
    }

    // Find and Replace stores its history.
    replace->show();
    replace->SearchItem->setEditText(QStringLiteral("X10"));
    replace->ReplaceItem->setEditText(QStringLiteral("X20"));
    replace->OK->click();
    QVERIFY2(fx.host.messages.isEmpty(), qPrintable(fx.host.messages.value(0).text));
    {
        clsIniFile file(ini);
        QCOMPARE(SC::readItem(file, SC::RSearchItem, 0), QStringLiteral("X10"));
        QCOMPARE(SC::readItem(file, SC::ReplaceItem, 0), QStringLiteral("X20"));
    }

    // The bytes the program does not own are all still there, and the next
    // start sees what was stored.
    const QByteArray after = fx.readFile(ini);
    QVERIFY(after.size() >= qMin<qsizetype>(content.size(), 1024 * 1024));
    main.reset();
    auto again = fx.makeMain();
    QVERIFY2(fx.host.messages.isEmpty(), qPrintable(fx.host.messages.value(0).text));
    QCOMPARE(again->options()->BaudRate->currentIndex(), 1);
    QCOMPARE(again->replaceDialog()->SearchItem->itemText(0), QStringLiteral("X10"));
}

QTEST_MAIN(tst_SettingsFaults)
#include "tst_settingsfaults.moc"
