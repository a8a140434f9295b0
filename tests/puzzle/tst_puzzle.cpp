/*
 * Drives the Puzzle window end to end through Qt Test. makePuzzle builds each window with a
 * greeting hook that records the text and a random source that counts its draws and always returns
 * 0, then loads and shows the window. The tests read the cell labels in Box (their captions,
 * palettes, fonts and geometry) and send real mouse presses, moves and releases to the window. The
 * random source is fixed, so every window starts from the same shuffled board, and expected
 * captions and cells can be written as constants.
 */
#include "TestTables.h"
#include "puzzle/Puzzle.h"

#include <QFontDatabase>
#include <QLabel>
#include <QTest>

#include <memory>

// The puzzle's window over a board shuffled with r = 0 throughout:
// "22 23 24 _ 1 2 ... 21", the empty cell at 3 with 2, 4 and 8 movable.
class tst_Puzzle : public QObject
{
    Q_OBJECT
private slots:
    void loadGreetsThenShowsShuffledBoard();
    void cellsKeepTheirFonts();
    void dragAndDrop_data();
    void dragAndDrop();

private:
    std::unique_ptr<Puzzle> makePuzzle();
    QStringList greetings;
    int drawsAtGreeting = -1;
    int draws = 0;
};

// Resets the greeting log and the draw count first, because every test reuses the same fixture
// object; drawsAtGreeting is overwritten by the first greeting.
std::unique_ptr<Puzzle> tst_Puzzle::makePuzzle()
{
    greetings.clear();
    draws = 0;
    Puzzle::Options options;
    options.showGreeting = [this](QWidget *, const QString &text) {
        greetings << text;
        drawsAtGreeting = draws;
    };
    options.random = [this] {
        ++draws;
        return 0.0;
    };
    auto p = std::make_unique<Puzzle>(options);
    p->Load();
    p->show();
    return p;
}

void tst_Puzzle::loadGreetsThenShowsShuffledBoard()
{
    auto p = makePuzzle();
    QCOMPARE(p->windowTitle(), QStringLiteral("Number Puzzle"));
    QCOMPARE(greetings.size(), 1);
    QCOMPARE(drawsAtGreeting, 0); // the puzzle waits for the greeting to close
    QCOMPARE(greetings.at(0),
             QStringLiteral("This product was developed by the creative mind of Jessa Norwin!\r\n"
                            "     Here is a little something special for finding my easter egg!"));
    QCOMPARE(p->palette().color(QPalette::Window), QColor(Qt::black));
    QVERIFY(p->windowFlags() & Qt::Tool); // no task bar entry
    QCOMPARE(p->minimumSize(), p->maximumSize());

    QCOMPARE(p->Box.size(), 25);
    QCOMPARE(p->Box.at(0)->text(), QStringLiteral("22"));
    QCOMPARE(p->Box.at(0)->palette().color(QPalette::Window), QColor(255, 0, 0));
    QCOMPARE(p->Box.at(4)->text(), QStringLiteral("1"));
    QCOMPARE(p->Box.at(4)->palette().color(QPalette::Window), QColor(255, 255, 255));
    QCOMPARE(p->Box.at(3)->palette().color(QPalette::Window), QColor(0, 0, 0));

    // Cell k at (600 column, 480 row) twips, 615 x 495: neighbours share one border.
    const QRect first = p->Box.at(0)->geometry(), right = p->Box.at(1)->geometry(),
                below = p->Box.at(5)->geometry();
    // QRect::right() is the last pixel inside the rectangle, so equal edges mean neighbouring
    // cells overlap by one pixel, a single shared border line.
    QCOMPARE(right.left(), first.right());
    QCOMPARE(below.top(), first.bottom());
    QVERIFY(p->rect().contains(p->Box.at(24)->geometry()));
}

void tst_Puzzle::cellsKeepTheirFonts()
{
    // Both faces must exist here, or the two kinds of cell look alike.
    const QStringList families = QFontDatabase::families();
    QVERIFY(families.contains(QStringLiteral("DejaVu Sans")));
    QVERIFY(families.contains(QStringLiteral("DejaVu Serif")));

    auto p = makePuzzle();
    // Slides tile 24 from cell 2 into the empty cell 3, so a number shown in a Sans cell lands in
    // a Serif cell.
    QTest::mousePress(p.get(), Qt::LeftButton, {}, p->Box.at(2)->geometry().center());
    QTest::mouseRelease(p.get(), Qt::LeftButton, {}, p->Box.at(3)->geometry().center());
    QCOMPARE(p->Box.at(3)->text(), QStringLiteral("24"));
    for (int k = 0; k < 25; ++k) {
        const QFont f = p->Box.at(k)->font();
        // The face follows the cell's position, not the number it holds: even cells use Sans, odd
        // cells use Serif.
        QCOMPARE(f.family(),
                 k % 2 ? QStringLiteral("DejaVu Serif") : QStringLiteral("DejaVu Sans"));
        QVERIFY(f.bold());
        QCOMPARE(f.pointSize(), 18);
        // QFontInfo reports the face actually resolved, so this fails if the system substituted
        // another family.
        QCOMPARE(QFontInfo(f).family(), f.family());
    }
}

void tst_Puzzle::dragAndDrop_data()
{
    // target -1: the window's background
    addColumns<int, int, bool>({"source", "target", "moves"});
    QTest::newRow("neighbour onto the empty cell") << 8 << 3 << true;
    QTest::newRow("neighbour onto a tile") << 4 << 9 << false;
    QTest::newRow("neighbour back onto itself") << 2 << 2 << false;
    QTest::newRow("neighbour onto the background") << 4 << -1 << false;
    QTest::newRow("tile that cannot be dragged") << 7 << 3 << false;
}

void tst_Puzzle::dragAndDrop()
{
    QFETCH(int, source);
    QFETCH(int, target);
    QFETCH(bool, moves);
    auto p = makePuzzle();
    QStringList before;
    QList<QColor> colours;
    for (QLabel *box : p->Box) {
        before << box->text();
        colours << box->palette().color(QPalette::Window);
    }

    const QPoint from = p->Box.at(source)->geometry().center();
    // The bottom-right pixel of the window lies outside every cell, which the next check confirms
    // through cellAt returning -1.
    const QPoint to = target >= 0 ? p->Box.at(target)->geometry().center()
                                  : QPoint(p->width() - 1, p->height() - 1);
    QCOMPARE(p->cellAt(to), target);
    QTest::mousePress(p.get(), Qt::LeftButton, {}, from);
    // The move to the midpoint gives the window at least one motion event between press and
    // release, as a real drag would.
    QTest::mouseMove(p.get(), (from + to) / 2);
    QTest::mouseMove(p.get(), to);
    QTest::mouseRelease(p.get(), Qt::LeftButton, {}, to);

    // A refused drop must leave every caption in place and the gap still at cell 3.
    if (!moves) {
        QStringList after;
        for (QLabel *box : p->Box)
            after << box->text();
        QCOMPARE(after, before);
        QCOMPARE(p->board().emptyCell(), 3);
        return;
    }
    // The dragged tile's caption and colour arrive together, and the source becomes the blank,
    // black gap.
    QCOMPARE(p->Box.at(target)->text(), before.at(source));
    QCOMPARE(p->Box.at(target)->palette().color(QPalette::Window), colours.at(source));
    QCOMPARE(p->Box.at(source)->text(), QStringLiteral(" "));
    QCOMPARE(p->Box.at(source)->palette().color(QPalette::Window), QColor(Qt::black));
    QVERIFY(p->board().cell(target).movable); // it can slide back
}

QTEST_MAIN(tst_Puzzle)
#include "tst_puzzle.moc"
