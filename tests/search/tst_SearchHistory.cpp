/*
 * Table test for SearchHistory::add, which puts a text at the top of a history list in place and
 * returns whether it did. The rows fix its rules: empty or blanks-only text is refused, a tab or
 * blanks around a text count as text, every existing copy is removed before the text goes on top,
 * matching is case-sensitive, and the list is kept to ten entries by dropping the oldest.
 */
#include "TestTables.h"
#include "search/SearchHistory.h"

#include <QTest>

class tst_SearchHistory : public QObject
{
    Q_OBJECT

private slots:
    void add_data();
    void add();
};

// Builds T<from> through T<to>, both ends included, and an empty list when from is greater than
// to.
static QStringList numbered(int from, int to)
{
    QStringList list;
    for (int i = from; i <= to; ++i)
        list << QStringLiteral("T%1").arg(i);
    return list;
}

void tst_SearchHistory::add_data()
{
    addColumns<QStringList, QString, bool, QStringList>({"before", "text", "added", "after"});

    const QStringList three{"G01", "X1", "M30"};
    QTest::newRow("first entry") << QStringList() << "G01" << true << QStringList{"G01"};
    QTest::newRow("newest first") << three << "T1" << true << QStringList{"T1", "G01", "X1", "M30"};
    QTest::newRow("empty text") << three << "" << false << three;
    QTest::newRow("blanks only") << three << "   " << false << three;
    QTest::newRow("tab is a text")
        << three << "\t" << true << QStringList{"\t", "G01", "X1", "M30"};
    QTest::newRow("blanks around a text kept")
        << three << " X1 " << true << QStringList{" X1 ", "G01", "X1", "M30"};
    QTest::newRow("repeat moves to top")
        << three << "M30" << true << QStringList{"M30", "G01", "X1"};
    QTest::newRow("case variant is new")
        << three << "g01" << true << QStringList{"g01", "G01", "X1", "M30"};
    QTest::newRow("every copy removed")
        << QStringList{"A", "B", "A", "C", "A"} << "A" << true << QStringList{"A", "B", "C"};
    QTest::newRow("eleventh drops oldest")
        << numbered(1, 10) << "new" << true << (QStringList{"new"} + numbered(1, 9));
    QTest::newRow("repeat in a full list keeps all others")
        << numbered(1, 10) << "T10" << true << (QStringList{"T10"} + numbered(1, 9));
    // Fourteen stored entries: T3 moves to the top and only T1 to T10 without T3 follow it, so T11
    // to T14 are dropped.
    QTest::newRow("overlong stored list cut to ten")
        << numbered(1, 14) << "T3" << true << (QStringList{"T3", "T1", "T2"} + numbered(4, 10));
}

void tst_SearchHistory::add()
{
    QFETCH(QStringList, before);
    QFETCH(QString, text);
    QFETCH(bool, added);
    QFETCH(QStringList, after);

    QStringList list = before;
    QCOMPARE(SearchHistory::add(list, text), added);
    QCOMPARE(list, after);
}

QTEST_GUILESS_MAIN(tst_SearchHistory)
#include "tst_SearchHistory.moc"
