/*
 * Checks PuzzleBoard without any widgets: the start layout, shuffles driven by scripted random
 * sources, which tiles become movable next to the gap, and what drag-and-drop does to captions and
 * colours. Three helpers read a board back through cell(). layout renders it as a string,
 * movableCells lists the flagged cells in ascending index order, and coloursTravelWithNumbers
 * checks that every tile's colour still matches its number's parity. Movable flags stay clear
 * until EnableMovableTiles is called, so tests that drag call it first.
 */
#include "TestTables.h"
#include "puzzle/PuzzleBoard.h"

#include <QTest>

namespace
{

// The board as text, cell 0 first, "_" for the empty cell.
QString layout(const PuzzleBoard &b)
{
    QStringList cells;
    for (int k = 0; k < PuzzleBoard::CellCount; ++k)
        cells << (b.cell(k).colour == PuzzleBoard::Black ? QStringLiteral("_") : b.cell(k).caption);
    return cells.join(QLatin1Char(' '));
}

QList<int> movableCells(const PuzzleBoard &b)
{
    QList<int> cells;
    for (int k = 0; k < PuzzleBoard::CellCount; ++k)
        if (b.cell(k).movable)
            cells << k;
    return cells;
}

// A tile keeps its colour wherever it goes: odd numbers white, even red.
bool coloursTravelWithNumbers(const PuzzleBoard &b)
{
    for (int k = 0; k < PuzzleBoard::CellCount; ++k) {
        const PuzzleBoard::Cell &c = b.cell(k);
        if (c.colour == PuzzleBoard::Black)
            continue;
        // toInt gives 0 for a caption that is not a number, which counts as even and so expects
        // Red.
        const unsigned expected = c.caption.toInt() % 2 ? PuzzleBoard::White : PuzzleBoard::Red;
        if (c.colour != expected)
            return false;
    }
    return true;
}

} // namespace

class tst_PuzzleBoard : public QObject
{
    Q_OBJECT
private slots:
    void startBoard();
    void shuffleWithFixedSource_data();
    void shuffleWithFixedSource();
    void movableTiles_data();
    void movableTiles();
    void dropOnEmptyCellMovesTile();
    void dropElsewhereChangesNothing_data();
    void dropElsewhereChangesNothing();
};

void tst_PuzzleBoard::startBoard()
{
    PuzzleBoard b;
    QCOMPARE(layout(b), QStringLiteral("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 "
                                       "21 22 23 24 _"));
    QCOMPARE(b.emptyCell(), 24);
    QCOMPARE(b.cell(24).caption, QString()); // empty text before any move, not a blank
    QCOMPARE(b.cell(0).colour, PuzzleBoard::White);
    QCOMPARE(b.cell(1).colour, PuzzleBoard::Red);
    QVERIFY(coloursTravelWithNumbers(b));
    QVERIFY(movableCells(b).isEmpty());
    QCOMPARE(PuzzleBoard::face(0), PuzzleBoard::Face::Sans);
    QCOMPARE(PuzzleBoard::face(23), PuzzleBoard::Face::Serif);
    QCOMPARE(PuzzleBoard::face(24), PuzzleBoard::Face::Sans);
}

void tst_PuzzleBoard::shuffleWithFixedSource_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("expected");
    // Boards worked out apart from this code.
    QTest::newRow("always 0: every cell swaps with cell 0")
        << 0 << "22 23 24 _ 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21";
    QTest::newRow("just below 1: every cell swaps with cell 23")
        << 1 << "22 23 _ 24 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 21 20";
    QTest::newRow("varied: draw i gives cell 7i mod 24")
        << 2 << "18 11 3 4 22 2 _ 1 15 6 14 21 12 10 9 8 16 7 5 13 20 24 23 17 19";
}

void tst_PuzzleBoard::shuffleWithFixedSource()
{
    QFETCH(int, source);
    QFETCH(QString, expected);
    int draws = 0;
    const PuzzleBoard::Random random = [&]() -> double {
        const int i = draws++;
        switch (source) {
        case 0:
            return 0.0;
        case 1:
            // 0.999999 times 24 is 23.999976, just below 24, so every draw selects cell 23.
            return 0.999999;
        default:
            // These are the midpoints of 24 equal bins, so scaling by 24 lands inside bin 7i mod
            // 24. Draw 5, for example, returns 11.5 / 24 and picks cell 11.
            return ((i * 7) % 24 + 0.5) / 24.0;
        }
    };
    PuzzleBoard b;
    b.Shuffle(random);
    QCOMPARE(layout(b), expected);
    // Expects exactly 4 * 25 = 100 draws from the source, whatever values it returns.
    QCOMPARE(draws, 4 * 25);
    QVERIFY(coloursTravelWithNumbers(b));
    QVERIFY(movableCells(b).isEmpty()); // the shuffle leaves drag modes alone
}

void tst_PuzzleBoard::movableTiles_data()
{
    // moves: sources dropped on the empty cell, in turn
    addColumns<QList<int>, bool, QList<int>>({"moves", "shuffledToCell3", "movable"});
    // The board is 5 by 5, so a gap at k neighbours k-1 and k+1 within its row, and k-5 and k+5
    // above and below. The corner gap at 24 therefore has only 19 and 23.
    QTest::newRow("corner") << QList<int>{} << false << QList<int>{19, 23};
    // The tile that moved is movable again; 19 no longer neighbours the gap.
    QTest::newRow("bottom edge after a move") << QList<int>{23} << false << QList<int>{18, 22, 24};
    QTest::newRow("inside") << QList<int>{23, 18} << false << QList<int>{13, 17, 19, 23};
    QTest::newRow("top edge") << QList<int>{} << true << QList<int>{2, 4, 8};
    // Four moves walk the gap along the bottom row to 20, and the fifth lifts it to 15, whose
    // neighbours are 10, 16 and 20.
    QTest::newRow("left edge") << QList<int>{23, 22, 21, 20, 15} << false << QList<int>{10, 16, 20};
}

void tst_PuzzleBoard::movableTiles()
{
    QFETCH(QList<int>, moves);
    QFETCH(bool, shuffledToCell3);
    QFETCH(QList<int>, movable);
    PuzzleBoard b;
    if (shuffledToCell3)
        b.Shuffle([] { return 0.0; });
    b.EnableMovableTiles();
    for (int source : moves)
        QVERIFY(b.DragDrop(b.emptyCell(), source));
    QCOMPARE(movableCells(b), movable);
}

void tst_PuzzleBoard::dropOnEmptyCellMovesTile()
{
    PuzzleBoard b;
    b.EnableMovableTiles();
    QVERIFY(b.DragDrop(24, 23));
    QCOMPARE(b.cell(24).caption, QStringLiteral("24"));
    QCOMPARE(b.cell(24).colour, PuzzleBoard::Red);
    // A vacated cell gets a single space, unlike the null caption of the untouched start gap.
    QCOMPARE(b.cell(23).caption, QStringLiteral(" "));
    QCOMPARE(b.cell(23).colour, PuzzleBoard::Black);
    QCOMPARE(b.emptyCell(), 23);

    // The same number now sits in a cell of the other face.
    QVERIFY(b.DragDrop(23, 22));
    QCOMPARE(b.cell(23).caption, QStringLiteral("23"));
    QCOMPARE(b.cell(23).colour, PuzzleBoard::White);
    QCOMPARE(PuzzleBoard::face(22), PuzzleBoard::Face::Sans);
    QCOMPARE(PuzzleBoard::face(23), PuzzleBoard::Face::Serif);
    QCOMPARE(layout(b), QStringLiteral("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 "
                                       "21 22 _ 23 24"));
}

void tst_PuzzleBoard::dropElsewhereChangesNothing_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("source");
    QTest::newRow("movable tile on a tile") << 18 << 23;
    QTest::newRow("movable tile on itself") << 23 << 23;
    QTest::newRow("tile that cannot be dragged on the empty cell") << 24 << 0;
    QTest::newRow("outside the board") << 25 << 23;
}

void tst_PuzzleBoard::dropElsewhereChangesNothing()
{
    QFETCH(int, index);
    QFETCH(int, source);
    PuzzleBoard b;
    b.EnableMovableTiles();
    const QString before = layout(b);
    QVERIFY(!b.DragDrop(index, source));
    QCOMPARE(layout(b), before);
    // A refused drop must not blank the gap's caption either; it stays null, as at the start.
    QCOMPARE(b.cell(24).caption, QString());
    QCOMPARE(movableCells(b), (QList<int>{19, 23}));
}

QTEST_APPLESS_MAIN(tst_PuzzleBoard)
#include "tst_puzzleboard.moc"
