/*
 * Tests the built-in string table, the two ways of reading a qint16 from text, and the pass that
 * swaps numeric captions in a window for table strings. Both conversion tests go through
 * verifyConversion, which reads the current data row's text, ok and value columns and calls the
 * function under test. The two window tests build the same Fixture, whose menu, actions, tooltips
 * and Tag properties hold numbers. They then check what ApplyResourceStrings rewrites, first with
 * the full table and then with some entries removed.
 */
#include "TestTables.h"
#include "shell/Startup.h"
#include "shell/StringTable.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

namespace
{

// Whether `convert` takes the row's text for a number, and for which.
void verifyConversion(bool (*convert)(const QString &, qint16 *))
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    // v starts at 0; when the conversion fails its contents afterwards are not checked.
    qint16 v = 0;
    QCOMPARE(convert(text, &v), ok);
    if (ok)
        QCOMPARE(int(v), value);
}

} // namespace

class tst_StringTable : public QObject
{
    Q_OBJECT
private slots:
    void builtInTableIsComplete();
    void strictConversion_data();
    void strictConversion();
    void leadingConversion_data();
    void leadingConversion();
    void appliesToMenusToolbarAndTaggedControls();
    void missingNumbersStayVisible();
};

void tst_StringTable::builtInTableIsComplete()
{
    const StringTable &t = StringTable::builtIn();
    // With all 63 numbers from 1000 to 1062 found below, the table holds exactly that range and
    // nothing else.
    QCOMPARE(t.size(), 63);
    QString text;
    for (int n = 1000; n <= 1062; ++n)
        QVERIFY2(t.lookup(n, &text) && !text.isEmpty(), qPrintable(QString::number(n)));
    // Both just below the range (999) and far below it (20) are absent.
    QVERIFY(!t.lookup(999, &text));
    QVERIFY(!t.lookup(20, &text));
    // Blanks inside and at the end of a text are part of it.
    t.lookup(1013, &text);
    QCOMPARE(text, QStringLiteral("Cu&t     Ctrl+X"));
    t.lookup(1053, &text);
    QCOMPARE(text, QStringLiteral("Send To Controller "));
    t.lookup(1026, &text);
    QCOMPARE(text, QStringLiteral("&About "));
}

void tst_StringTable::strictConversion_data()
{
    addColumns<QString, bool, int>({"text", "ok", "value"});
    QTest::newRow("plain number") << "1049" << true << 1049;
    QTest::newRow("blanks around") << " 1049 " << true << 1049;
    // 2.5 gives 2, not 3: a half goes to the even neighbour.
    QTest::newRow("half rounds to even") << "2.5" << true << 2;
    QTest::newRow("negative") << "-3" << true << -3;
    // A lone minus sign, as a menu separator's text, is no number.
    QTest::newRow("separator") << "-" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("text") << "abc" << false << 0;
    QTest::newRow("trailing text") << "12abc" << false << 0;
    // 40000 is above the qint16 maximum of 32767, so the conversion fails rather than wrapping.
    QTest::newRow("out of range") << "40000" << false << 0;
}

void tst_StringTable::strictConversion()
{
    verifyConversion(ResourceNumber::toInt16);
}

void tst_StringTable::leadingConversion_data()
{
    addColumns<QString, bool, int>({"text", "ok", "value"});
    QTest::newRow("number") << "1027" << true << 1027;
    // Only the leading number is read; whatever follows is ignored.
    QTest::newRow("number then text") << "1027 New" << true << 1027;
    QTest::newRow("leading blanks") << "  1030" << true << 1030;
    // Unlike the strict form, text with no leading number succeeds and gives 0; only a number out
    // of qint16 range fails, as the last row shows.
    QTest::newRow("not a number") << "abc" << true << 0;
    QTest::newRow("empty") << "" << true << 0;
    QTest::newRow("negative") << "-5" << true << -5;
    QTest::newRow("fraction rounds") << "1027.6" << true << 1028;
    QTest::newRow("too large") << "99999" << false << 0;
}

void tst_StringTable::leadingConversion()
{
    verifyConversion(ResourceNumber::leadingToInt16);
}

namespace
{

struct Fixture {
    QMainWindow window;
    QMenu *menu;
    QAction *item;
    QAction *separator;
    QAction *tool;
    QAction *toolSeparator;
    QLabel *label;
    QPushButton *buttons[5];

    // Every number set here as a caption, tooltip or Tag is in the built-in table. The label and
    // buttons carry their number only in the Tag property, so their visible "design" changes only
    // if the tag is applied. The button tags cover a number followed by text, zero, a negative
    // number, an empty tag and text with no number.
    Fixture()
    {
        menu = window.menuBar()->addMenu(QStringLiteral("1000"));
        item = menu->addAction(QStringLiteral("1049"));
        separator = menu->addSeparator();
        separator->setText(QStringLiteral("-"));
        QToolBar *bar = window.addToolBar(QStringLiteral("bar"));
        tool = bar->addAction(QStringLiteral("1060"));
        tool->setToolTip(QStringLiteral("1053"));
        toolSeparator = bar->addSeparator();
        label = new QLabel(QStringLiteral("design"), &window);
        label->setProperty("Tag", QStringLiteral("1047"));
        const char *tags[5] = {"1027 extra", "0", "-1030", "", "text"};
        for (int i = 0; i < 5; ++i) {
            buttons[i] = new QPushButton(QStringLiteral("design"), &window);
            buttons[i]->setProperty("Tag", QLatin1String(tags[i]));
        }
        buttons[0]->setToolTip(QStringLiteral("1054"));
        // The window itself gets no Tag, so its title must come through the pass unchanged.
        window.setWindowTitle(QStringLiteral("NCOrvex "));
    }
};

} // namespace

void tst_StringTable::appliesToMenusToolbarAndTaggedControls()
{
    Fixture f;
    ApplyResourceStrings(&f.window, StringTable::builtIn());
    QCOMPARE(f.menu->title(), QStringLiteral("&File"));
    QCOMPARE(f.item->text(), QStringLiteral("&To CNC"));
    // The separator keeps its "-" text.
    QCOMPARE(f.separator->text(), QStringLiteral("-"));
    QCOMPARE(f.tool->text(), QStringLiteral("To CNC"));
    QCOMPARE(f.tool->toolTip(), QStringLiteral("Send To Controller "));
    QVERIFY(f.toolSeparator->text().isEmpty());
    QCOMPARE(f.label->text(), QStringLiteral("Ready"));
    // Tag "1027 extra" is read by its leading number, and the button's numeric tooltip is replaced
    // as well.
    QCOMPARE(f.buttons[0]->text(), QStringLiteral("New"));
    QCOMPARE(f.buttons[0]->toolTip(), QStringLiteral("Receive From Controller"));
    // Tags that are 0, negative, empty or not numeric leave the control alone.
    for (int i = 1; i < 5; ++i)
        QCOMPARE(f.buttons[i]->text(), QStringLiteral("design"));
    // A window without a Tag keeps its caption.
    QCOMPARE(f.window.windowTitle(), QStringLiteral("NCOrvex "));
}

void tst_StringTable::missingNumbersStayVisible()
{
    // A copy, so the built-in table stays whole for the other tests.
    StringTable table = StringTable::builtIn();
    for (int n : {1049, 1050, 1051, 1053, 1060})
        table.remove(n);
    Fixture f;
    ApplyResourceStrings(&f.window, table);
    // A caption whose number the table lacks keeps the number as its text instead of going blank.
    QCOMPARE(f.item->text(), QStringLiteral("1049"));
    QCOMPARE(f.tool->text(), QStringLiteral("1060"));
    QCOMPARE(f.tool->toolTip(), QStringLiteral("1053"));
    // The rest is still applied.
    QCOMPARE(f.menu->title(), QStringLiteral("&File"));
}

QTEST_MAIN(tst_StringTable)
#include "tst_stringtable.moc"
