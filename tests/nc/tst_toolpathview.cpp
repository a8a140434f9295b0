/*
 * Tests the toolpath interpreter job, the view that draws its result and the panel that joins the
 * two. The helpers interpret a program from memory, grab the view's picture as RGB32, and measure
 * it by exact colour: pixel counts with their box, a colour near a projected point, connected
 * pieces, and the box of everything that isn't background. View checks place their points with
 * view.project, so they hold at any zoom or fit. Job checks count the finished signal; panel
 * checks wait for resultReady through ShownPanel, which must be shown before a program is set.
 */
#include "nc/ToolpathJob.h"
#include "nc/ToolpathPanel.h"
#include "nc/ToolpathView.h"

#include "SharedPrograms.h"

#include <QBuffer>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QWheelEvent>

// Registered so that QTest::addColumn, QFETCH and QVariant can carry these types in data rows.
Q_DECLARE_METATYPE(ToolpathView::Orientation)
Q_DECLARE_METATYPE(NcVec)
Q_DECLARE_METATYPE(QList<NcVec>)

namespace
{
std::shared_ptr<const ToolpathResult> interpret(const QByteArray &program)
{
    // QBuffer takes a non-const QByteArray pointer, hence the local copy of the const argument.
    QByteArray text = program;
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    // The static interpret call returns its result directly, without starting a job or a thread.
    return ToolpathJob::interpret(buffer);
}

QImage picture(ToolpathView &view)
{
    // RGB32 gives each pixel as one QRgb with full alpha, so raw scanline values compare equal to
    // QColor::rgb(); grab renders the widget even when it is not on screen.
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The pixels of exactly this colour, and the box they lie in.
int count(const QImage &image, QColor colour, QRect *box = nullptr)
{
    int n = 0;
    // A null QRect united with another gives the other, so the box starts at the first match; with
    // no match it stays invalid.
    QRect b;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] == colour.rgb()) {
                ++n;
                b |= QRect(x, y, 1, 1);
            }
        }
    }
    if (box)
        *box = b;
    return n;
}

// The colour within a pixel of `at`: where a line falls between two pixel
// rows is the rasteriser's choice.
bool drawnNear(const QImage &image, QPointF at, QColor colour)
{
    // toPoint rounds to the nearest pixel, then the 3x3 block around it is searched; valid() keeps
    // the search inside the image at its edges.
    const QPoint c = at.toPoint();
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (image.valid(c.x() + dx, c.y() + dy) &&
                image.pixel(c.x() + dx, c.y() + dy) == colour.rgb())
                return true;
        }
    }
    return false;
}

// How many pieces the pixels of this colour make, touching at a side or a corner.
int connectedParts(const QImage &image, QColor colour)
{
    // Flood fill over eight neighbours with an explicit stack instead of recursion; seen is
    // row-major, index y * width + x. Two pixels touching only diagonally count as one part.
    QList<bool> seen(image.width() * image.height());
    int parts = 0;
    for (int y0 = 0; y0 < image.height(); ++y0) {
        for (int x0 = 0; x0 < image.width(); ++x0) {
            if (seen[y0 * image.width() + x0] || image.pixel(x0, y0) != colour.rgb())
                continue;
            ++parts;
            QList<QPoint> todo{{x0, y0}};
            seen[y0 * image.width() + x0] = true;
            while (!todo.isEmpty()) {
                const QPoint p = todo.takeLast();
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const QPoint q = p + QPoint(dx, dy);
                        if (!image.valid(q) || seen[q.y() * image.width() + q.x()] ||
                            image.pixel(q) != colour.rgb())
                            continue;
                        seen[q.y() * image.width() + q.x()] = true;
                        todo.append(q);
                    }
                }
            }
        }
    }
    return parts;
}

// Any pixel other than the background colour counts, cuts, rapids and markers alike; an
// all-background image gives an invalid rect.
QRect drawnBox(const QImage &image)
{
    QRect b;
    const QRgb background = ToolpathView::backgroundColor().rgb();
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] != background)
                b |= QRect(x, y, 1, 1);
        }
    }
    return b;
}

void turnWheel(QWidget &w, QPointF at, int notches)
{
    // 120 is one wheel step in Qt's angleDelta units, so notches = 2 sends a vertical delta of
    // 240; positive turns the wheel away from the user.
    QWheelEvent wheel(at, w.mapToGlobal(at), {}, {0, 120 * notches}, Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    // sendEvent delivers at once, so the view has zoomed when this returns.
    QApplication::sendEvent(&w, &wheel);
}

QRect around(QPointF a, QPointF b, int margin)
{
    // normalized lets a and b come in either order; toAlignedRect rounds outward to whole pixels
    // before the margin is added on all four sides.
    return QRectF(a, b).normalized().toAlignedRect().adjusted(-margin, -margin, margin, margin);
}

// Three sides of a 40 mm square and a half circle for the fourth, bulging
// 20 mm beyond its chord so that an arc taken as its chord shows.
const QByteArray Square = "G0 X0 Y0 Z2\n"         // 1
                          "G1 Z-1 F100\n"         // 2
                          "X40\n"                 // 3
                          "Y40\n"                 // 4
                          "G3 X0 Y40 I-20 J0\n"   // 5: through (20, 60)
                          "(back to the start)\n" // 6
                          "G1 Y0\n"               // 7
                          "G0 Z2\n";              // 8

// A 400 by 300 view, shown so that mouse events reach it, holding the interpreted program in the
// chosen orientation.
struct ShownView {
    ToolpathView view;
    explicit ShownView(const QByteArray &program,
                       ToolpathView::Orientation o = ToolpathView::Orientation::Top)
    {
        view.resize(400, 300);
        view.setResult(interpret(program));
        view.setOrientation(o);
        view.show();
    }
};
// A panel on screen that interprets at once, its pictures counted.
struct ShownPanel {
    ToolpathPanel panel;
    // Made with the panel, so it counts every result from the first one.
    QSignalSpy ready{&panel, &ToolpathPanel::resultReady};

    // False when `program`'s picture never came.
    bool show(const QByteArray &program)
    {
        panel.resize(500, 500);
        // A zero interval makes setProgram interpret without waiting for typing to settle.
        panel.setSettleInterval(0);
        panel.show();
        // Exposed before the program is set, so the first result lands in a view already on
        // screen.
        if (!QTest::qWaitForWindowExposed(&panel))
            return false;
        panel.setProgram(program);
        // Exactly one result: a second one would mean the program was interpreted twice.
        return QTest::qWaitFor([this] { return ready.count() == 1; });
    }
};

} // namespace

class tst_ToolpathView : public QObject
{
    Q_OBJECT
private slots:
    void drawsAndFits_data();
    void drawsAndFits();
    void drawnWithoutGaps_data();
    void drawnWithoutGaps();
    void laterPassShows_data();
    void laterPassShows();
    void homeMarkerAbovePart();
    void clickPicksMove_data();
    void clickPicksMove();
    void caretHighlightsItsMoves();
    void sentMarker_data();
    void sentMarker();
    void wheelZoomsAboutCursor();
    void drag_data();
    void drag();
    void jobResult_data();
    void jobResult();
    void newerStartDropsOlder();
    void panelActivatesLines();
    void panelViewButtons();
    void panelMachineChoice();
};

void tst_ToolpathView::drawsAndFits_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<ToolpathView::Orientation>("orientation");

    QTest::newRow("mill, top") << Square << ToolpathView::Orientation::Top;
    QTest::newRow("mill, front") << Square << ToolpathView::Orientation::Front;
    QTest::newRow("mill, side") << Square << ToolpathView::Orientation::Side;
    QTest::newRow("mill, iso") << Square << ToolpathView::Orientation::Iso;
    // Seen from above a plunge is a single pixel: it must still show.
    QTest::newRow("drilled holes from above")
        << QByteArray("G0 X10 Y10 Z2\nG1 Z-5 F100\nG0 Z2\nX30 Y20\nG1 Z-5\nG0 Z2\n")
        << ToolpathView::Orientation::Top;
    QTest::newRow("lathe profile")
        << QByteArray("G18 G0 X40 Z2\nG1 Z-30 F.2\nX60 Z-40\nG2 X80 Z-50 R10\nG0 X100 Z5\n")
        << ToolpathView::Orientation::Top;
}

void tst_ToolpathView::drawsAndFits()
{
    QFETCH(QByteArray, program);
    QFETCH(ToolpathView::Orientation, orientation);
    ToolpathView view;
    view.resize(400, 300);
    view.setResult(interpret(program));
    view.setOrientation(orientation);
    const QImage image = picture(view);

    // Cuts in the first tool's colour, and the whole picture fitted: inside
    // the view and filling it one way or the other.
    QVERIFY(count(image, ToolpathView::toolColor(0)) > 0);
    const QRect box = drawnBox(image);
    // At least two pixels of margin must stay free on every side; the message gives the box found.
    QVERIFY2(image.rect().adjusted(2, 2, -2, -2).contains(box),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(box.x())
                            .arg(box.y())
                            .arg(box.width())
                            .arg(box.height())));
    // The fit fills 80% of the width or of the height, whichever limits it, as the path's shape
    // and the view's differ.
    QVERIFY2(box.width() > 0.8 * image.width() || box.height() > 0.8 * image.height(),
             qPrintable(QStringLiteral("%1x%2").arg(box.width()).arg(box.height())));
}

void tst_ToolpathView::drawnWithoutGaps_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<QList<NcVec>>("onPath");

    // Enough moves for the picture to be drawn in parts on several threads:
    // each part must be drawn, and joined to the next.
    QByteArray square = "G0 X0 Y0 Z0\nG1 F1000\n";
    // 40000 moves per side over 40 mm are 0.001 mm each, 160000 in all; four decimals write each
    // step exactly.
    const int perSide = 40000;
    const double corners[5][2] = {{0, 0}, {40, 0}, {40, 40}, {0, 40}, {0, 0}};
    for (int side = 0; side < 4; ++side) {
        for (int k = 1; k <= perSide; ++k) {
            // t runs from 1/40000 up to 1, so the last move of a side ends on its corner, where
            // the next side starts.
            const double t = double(k) / perSide;
            const double x = corners[side][0] + t * (corners[side + 1][0] - corners[side][0]);
            const double y = corners[side][1] + t * (corners[side + 1][1] - corners[side][1]);
            square +=
                "X" + QByteArray::number(x, 'f', 4) + " Y" + QByteArray::number(y, 'f', 4) + "\n";
        }
    }
    // The points checked are the midpoints of the four sides.
    QTest::newRow("160000 tiny moves")
        << square << QList<NcVec>{{20, 0, 0}, {40, 20, 0}, {20, 40, 0}, {0, 20, 0}};

    // Steps of two or three pixels: lines, not dots with gaps between.
    QByteArray circle = "G0 X20 Y0 Z0\nG1 F1000\n";
    for (int k = 1; k <= 360; ++k) {
        // One-degree steps on a radius of 20 mm, each about 0.35 mm long.
        circle += "X" + QByteArray::number(20 * std::cos(k * NcPi / 180), 'f', 4) + " Y" +
                  QByteArray::number(20 * std::sin(k * NcPi / 180), 'f', 4) + "\n";
    }
    QTest::newRow("a circle of short moves")
        << circle << QList<NcVec>{{20, 0, 0}, {0, 20, 0}, {-20, 0, 0}, {0, -20, 0}};
    // An arc ending where it starts, centre 20 mm to the left at the origin, makes a full circle.
    QTest::newRow("a circle as one arc")
        << QByteArray("G0 X20 Y0 Z0\nG3 X20 Y0 I-20 J0 F100\n")
        << QList<NcVec>{{20, 0, 0}, {0, 20, 0}, {-20, 0, 0}, {0, -20, 0}};
}

void tst_ToolpathView::drawnWithoutGaps()
{
    QFETCH(QByteArray, program);
    QFETCH(QList<NcVec>, onPath);
    ShownView v(program);
    const QImage image = picture(v.view);
    const QColor cut = ToolpathView::toolColor(0);
    for (const NcVec &p : onPath) {
        QVERIFY2(drawnNear(image, v.view.project(p), cut),
                 qPrintable(QStringLiteral("nothing drawn at %1, %2").arg(p.x).arg(p.y)));
    }
    // Only the cut colour is counted: a gap between two moves, or between two parts drawn apart,
    // would make more than one piece.
    QCOMPARE(connectedParts(image, cut), 1);
}

void tst_ToolpathView::laterPassShows_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<int>("tool"); // whose colour the segment X0..40 Y0 shows

    // The feed goes back over the rapid, and the feed's colour must be the one left on top.
    QTest::newRow("a cut along a rapid's way") << QByteArray("G0 X0 Y0 Z0\nX40\nG1 X0 F100\n") << 0;
    // The colour index is the tool number as written: T2 gives toolColor(2), and the first row,
    // with no T word, expects index 0.
    QTest::newRow("a second tool along the first one's cut")
        << QByteArray("T1 M6\nG0 X0 Y0 Z0\nG1 X40 F100\nT2 M6\nG0 X0\nG1 X40\n") << 2;
}

void tst_ToolpathView::laterPassShows()
{
    QFETCH(QByteArray, program);
    QFETCH(int, tool);
    ShownView v(program);
    const QImage image = picture(v.view);
    for (double x : {10.0, 20.0, 30.0}) {
        QVERIFY2(drawnNear(image, v.view.project({x, 0, 0}), ToolpathView::toolColor(tool)),
                 qPrintable(QStringLiteral("at X%1").arg(x)));
    }
}

void tst_ToolpathView::homeMarkerAbovePart()
{
    // G28 sends Z home: not known in the part's coordinates.
    ShownView v("G0 X0 Y0 Z5\nG1 Z-10 F100\nX50\nG91 G28 Z0\nG90 G0 X0\n",
                ToolpathView::Orientation::Front);
    const QImage image = picture(v.view);
    QRect marker;
    QVERIFY(count(image, ToolpathView::homeColor(), &marker) > 0);
    const QPointF top = v.view.project({0, 0, 5});
    // Screen y grows downwards, so a marker whose bottom lies above Z5's projection is drawn above
    // the part.
    QVERIFY2(marker.bottom() < top.y(), "the home marker is drawn inside the part");
    // The move there climbs from the part up to the marker's height, not
    // into some guessed point of the part.
    QRect rapids;
    // The grey taken here as the rapids' colour; its box must reach at least 5 pixels above Z5,
    // where the climb to the marker goes.
    count(image, QColor(0x8c, 0x8c, 0x8c), &rapids);
    QVERIFY(rapids.top() < top.y() - 5);
}

void tst_ToolpathView::clickPicksMove_data()
{
    QTest::addColumn<NcVec>("at");
    QTest::addColumn<int>("line");

    // The line number that moveClicked must report; 0 means no signal at all.
    QTest::newRow("a feed, mid-way") << NcVec{40, 20, 0} << 4;
    QTest::newRow("an arc where it is furthest from its chord") << NcVec{20, 60, 0} << 5;
    QTest::newRow("a move after a comment line") << NcVec{0, 15, 0} << 7;
    QTest::newRow("inside the square, away from every move") << NcVec{20, 20, 0} << 0;
}

void tst_ToolpathView::clickPicksMove()
{
    QFETCH(NcVec, at);
    QFETCH(int, line);
    ShownView v(Square);
    // Waits for the window to be mapped, so the click is delivered.
    QVERIFY(QTest::qWaitForWindowExposed(&v.view));
    QSignalSpy clicked(&v.view, &ToolpathView::moveClicked);
    // A few pixels off the move: a hand is not exact.
    QTest::mouseClick(&v.view, Qt::LeftButton, {}, (v.view.project(at) + QPointF(3, 2)).toPoint());
    if (line == 0) {
        QCOMPARE(clicked.count(), 0);
    } else {
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.first().first().toInt(), line);
    }
}

void tst_ToolpathView::caretHighlightsItsMoves()
{
    ShownView v(Square);
    QCOMPARE(count(picture(v.view), ToolpathView::highlightColor()), 0);

    v.view.setHighlightedLine(4); // X40 Y0 to X40 Y40
    QRect box;
    // More than 20 pixels, all within 3 pixels of the projected segment from (40, 0) to (40, 40).
    QVERIFY(count(picture(v.view), ToolpathView::highlightColor(), &box) > 20);
    QVERIFY(around(v.view.project({40, 0, 0}), v.view.project({40, 40, 0}), 3).contains(box));

    v.view.setHighlightedLine(5); // the half circle, its top included
    count(picture(v.view), ToolpathView::highlightColor(), &box);
    // The highlight reaches within 2 pixels of the apex at (20, 60): an arc drawn as its chord
    // would stop at Y40.
    QVERIFY(box.top() <= v.view.project({20, 60, 0}).y() + 2);

    v.view.setHighlightedLine(6); // a comment: nothing to show
    QCOMPARE(count(picture(v.view), ToolpathView::highlightColor()), 0);
}

void tst_ToolpathView::sentMarker_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<NcVec>("at"); // NaN: no marker

    QTest::newRow("a line with moves: at the end of its last") << 4 << NcVec{40, 40, 0};
    QTest::newRow("a comment line: where the line before left the tool") << 6 << NcVec{0, 40, 0};
    QTest::newRow("none") << -1 << NcVec{NcVec::unknown(), 0, 0};
}

void tst_ToolpathView::sentMarker()
{
    QFETCH(int, line);
    QFETCH(NcVec, at);
    ShownView v(Square);
    v.view.setSentLine(line);
    const QImage image = picture(v.view);
    const QColor marker = ToolpathView::sentMarkerColor();
    // A NaN X is the row's way of saying no marker may be drawn anywhere.
    if (std::isnan(at.x)) {
        QCOMPARE(count(image, marker), 0);
        return;
    }
    const QPoint p = v.view.project(at).toPoint();
    // The very pixel at the projected point must have the marker colour.
    QCOMPARE(QColor(image.pixel(p)), marker);
}

void tst_ToolpathView::wheelZoomsAboutCursor()
{
    ShownView v(Square);
    const NcVec under{40, 20, 0}, other{0, 0, 0};
    const QPointF cursor = v.view.project(under);
    const double before = QLineF(cursor, v.view.project(other)).length();
    // Two notches about the point's own projection.
    turnWheel(v.view, cursor, 2);
    // The point under the cursor stays within 0.01 pixel, while its distance to the origin's
    // projection grows by more than 1.4 times.
    QVERIFY(QLineF(v.view.project(under), cursor).length() < 0.01);
    QVERIFY(QLineF(cursor, v.view.project(other)).length() > 1.4 * before);
}

void tst_ToolpathView::drag_data()
{
    QTest::addColumn<ToolpathView::Orientation>("orientation");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("orbits");

    QTest::newRow("left in a flat view pans")
        << ToolpathView::Orientation::Top << Qt::LeftButton << false;
    QTest::newRow("middle pans") << ToolpathView::Orientation::Iso << Qt::MiddleButton << false;
    QTest::newRow("right pans") << ToolpathView::Orientation::Front << Qt::RightButton << false;
    QTest::newRow("left in iso orbits") << ToolpathView::Orientation::Iso << Qt::LeftButton << true;
}

void tst_ToolpathView::drag()
{
    QFETCH(ToolpathView::Orientation, orientation);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, orbits);
    ShownView v(Square, orientation);
    QVERIFY(QTest::qWaitForWindowExposed(&v.view));
    // Zoomed in, so that the path runs on beyond the view and a pan brings
    // in what was not drawn before.
    const NcVec a{0, 0, -1}, b{40, 0, -1}; // line 3, seen in every view
    turnWheel(v.view, v.view.project({20, 0, -1}), 4);
    v.view.repaint(); // the picture a pan then shifts
    const QPointF a0 = v.view.project(a), b0 = v.view.project(b);
    // start is the centre of the 400 by 300 view.
    const QPoint start(200, 150), delta(30, -20);

    QSignalSpy clicked(&v.view, &ToolpathView::moveClicked);
    QTest::mousePress(&v.view, button, {}, start);
    QTest::mouseMove(&v.view, start + delta / 2);
    QTest::mouseMove(&v.view, start + delta);
    QTest::mouseRelease(&v.view, button, {}, start + delta);
    // A drag is never taken as a click on a move, even when it starts on one.
    QCOMPARE(clicked.count(), 0);

    if (orbits) {
        QCOMPARE(v.view.orientation(), ToolpathView::Orientation::Orbit);
        QVERIFY(std::abs(QLineF(v.view.project(a), v.view.project(b)).length() -
                         QLineF(a0, b0).length()) > 1);
        return;
    }
    QCOMPARE(v.view.orientation(), orientation);
    // A pan moves every projected point by exactly the drag's delta.
    QVERIFY(QLineF(v.view.project(a), a0 + delta).length() < 0.01);
    QVERIFY(QLineF(v.view.project(b), b0 + delta).length() < 0.01);
    v.view.setHighlightedLine(3);
    QRect box;
    QVERIFY(count(picture(v.view), ToolpathView::highlightColor(), &box) > 0);
    QVERIFY(around(v.view.project(a), v.view.project(b), 3).contains(box));

    // Once the drag ends the path is drawn whole again, not left as the
    // shifted picture with the uncovered strips bare: the same as a redraw
    // from scratch at the same place.
    v.view.setHighlightedLine(0); // it would cover the strip in the front view
    const QImage afterDrag = picture(v.view);
    // Setting the same result again redraws it whole; the comparison needs it drawn at the same
    // place.
    v.view.setResult(v.view.result());
    const QImage redrawn = picture(v.view);
    // The drag moved the picture 30 pixels right, so the left 30-pixel strip held what was off the
    // view before.
    const QRect uncovered(0, 0, delta.x(), redrawn.height());
    // A strip with nothing in it would make the comparison prove nothing.
    QVERIFY2(drawnBox(redrawn.copy(uncovered)).isValid(), "the test needs a path in the strip");
    QVERIFY(afterDrag == redrawn);
}

void tst_ToolpathView::jobResult_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<QString>("path"); // read from this file when not empty
    QTest::addColumn<bool>("inch");
    QTest::addColumn<bool>("lathe");
    // 0 skips the extents check; NaN expects an error and no toolpath.
    QTest::addColumn<double>("maxX"); // NaN: the file cannot be read

    QTest::newRow("metric") << QByteArray("G21 G0 X10\n") << QString() << false << false << 10.0;
    QTest::newRow("no units word: metric")
        << QByteArray("G0 X10\n") << QString() << false << false << 10.0;
    // The %, O1 and comment lines before G20 don't hide it; X1 inch becomes 25.4 mm.
    QTest::newRow("inches, shown in mm")
        << QByteArray("%\nO1\n(units)\nG20 G0 X1\n") << QString() << true << false << 25.4;
    QTest::newRow("G20 only after the first move does not set the program's units")
        << QByteArray("G0 X10\nG20\n") << QString() << false << false << 10.0;
    // X20 on a lathe is a diameter, so the widest X is the radius, 10.
    QTest::newRow("lathe") << QByteArray("G18 G0 X20 Z0\nG1 Z-5 F.1\n") << QString() << false
                           << true << 10.0;
    QTest::newRow("sample lathe file, in inches")
        << QByteArray() << sharedProgramPath("enier-valve-lathe-o2003.nc") << true << true << 0.0;
    QTest::newRow("missing file") << QByteArray() << QStringLiteral("/nonexistent/o1.nc") << false
                                  << false << double(NAN);
}

void tst_ToolpathView::jobResult()
{
    QFETCH(QByteArray, program);
    QFETCH(QString, path);
    QFETCH(bool, inch);
    QFETCH(bool, lathe);
    QFETCH(double, maxX);
    ToolpathJob job;
    QSignalSpy finished(&job, &ToolpathJob::finished);
    // The QByteArray overload takes the program's text, the QString one a file's path.
    if (path.isEmpty())
        job.start(program);
    else
        job.start(path);
    QTRY_COMPARE(finished.count(), 1);
    // The signal's first argument is the result as a shared pointer, taken out of its QVariant.
    const auto result = finished.first().first().value<std::shared_ptr<const ToolpathResult>>();
    QVERIFY(result);
    if (std::isnan(maxX)) {
        QVERIFY(!result->error.isEmpty());
        QVERIFY(result->toolpath.isEmpty());
        return;
    }
    QVERIFY2(result->error.isEmpty(), qPrintable(result->error));
    QVERIFY(!result->toolpath.isEmpty());
    QCOMPARE(result->inch, inch);
    QCOMPARE(result->lathe, lathe);
    if (maxX > 0)
        QCOMPARE(result->extents.max().x, maxX);
}

void tst_ToolpathView::newerStartDropsOlder()
{
    // Long enough to be still running when the second start comes.
    QByteArray big;
    // 200000 feed lines, cycling X through 0..99 and Y through 0..36.
    for (int i = 0; i < 200000; ++i)
        big += "G1 X" + QByteArray::number(i % 100) + " Y" + QByteArray::number(i % 37) + " F500\n";
    ToolpathJob job;
    QSignalSpy finished(&job, &ToolpathJob::finished);
    job.start(big);
    // Started at once over the running job: the big program's result must never be delivered.
    job.start(QByteArray("G0 X1 Y2\nG1 X3 F100\n"));
    QTRY_VERIFY(!job.isRunning());
    // Delivers anything still queued, so the count below is final.
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
    const auto result = finished.first().first().value<std::shared_ptr<const ToolpathResult>>();
    // The two moves of the newer program.
    QCOMPARE(result->toolpath.size(), 2);

    // Nor does a result finished but not yet delivered survive a newer start.
    job.start(QByteArray("G0 X5\n"));
    // Each worker thread owned by the job is waited for, up to 30 s.
    for (QThread *worker : job.findChildren<QThread *>())
        QVERIFY(worker->wait(30000)); // its result now waits in our event queue
    job.start(QByteArray("G0 X6\nG0 X7\nG0 X8\n"));
    QTRY_VERIFY(!job.isRunning());
    QCoreApplication::processEvents();
    // Two in all: the first part's result and the last program's, never the G0 X5 one.
    QCOMPARE(finished.count(), 2);
    QCOMPARE(
        finished.last().first().value<std::shared_ptr<const ToolpathResult>>()->toolpath.size(), 3);
}

void tst_ToolpathView::panelActivatesLines()
{
    ShownPanel shown;
    ToolpathPanel &panel = shown.panel;
    QSignalSpy &ready = shown.ready;
    QSignalSpy activated(&panel, &ToolpathPanel::lineActivated);
    QVERIFY(shown.show("G0 X0 Y0 Z0\nG1 X100 F100\n#1=5\nG1 Y50\n"));

    const QString status = panel.findChild<QLabel *>(QStringLiteral("status"))->text();
    QVERIFY2(status.contains(QStringLiteral("X 0.000..100.000  Y 0.000..50.000")),
             qPrintable(status));
    QVERIFY2(status.contains(QStringLiteral("mm")), qPrintable(status));
    // 100 mm at F100 takes 1 minute and 50 mm another half, so 1 min 30 s.
    QVERIFY2(status.contains(QStringLiteral("about 1 min 30 s")), qPrintable(status));

    auto *list = panel.findChild<QListWidget *>(QStringLiteral("diagnostics"));
    QVERIFY(list && list->isVisible());
    QCOMPARE(list->count(), 1);
    QVERIFY2(list->item(0)->text().startsWith(QStringLiteral("line 3: ")),
             qPrintable(list->item(0)->text()));
    // Clicking the diagnostic activates the line it names.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.last().first().toInt(), 3);

    ToolpathView *view = panel.view();
    QTest::mouseClick(view, Qt::LeftButton, {}, view->project({50, 0, 0}).toPoint());
    QCOMPARE(activated.count(), 2);
    QCOMPARE(activated.last().first().toInt(), 2);

    // The old picture stays up until the new text's is ready.
    panel.setSettleInterval(300);
    const auto before = view->result();
    panel.setProgram("G0 X0 Y0\nG1 X10 F100\n");
    QCOMPARE(view->result(), before);
    // The second result, for the new text, replaces the first.
    QTRY_COMPARE(ready.count(), 2);
    QVERIFY(view->result() != before);
    QCOMPARE(view->result()->toolpath.size(), 2);
}

void tst_ToolpathView::panelViewButtons()
{
    ShownPanel shown;
    ToolpathPanel &panel = shown.panel;
    QVERIFY(shown.show(Square));
    ToolpathView *view = panel.view();

    const std::pair<const char *, ToolpathView::Orientation> buttons[] = {
        {"Iso", ToolpathView::Orientation::Iso},
        {"Side", ToolpathView::Orientation::Side},
        {"Front", ToolpathView::Orientation::Front},
        {"Top", ToolpathView::Orientation::Top}};
    // Each button is found by its object name; each click sets its orientation, ending on Top.
    for (const auto &[name, orientation] : buttons) {
        auto *button = panel.findChild<QToolButton *>(QLatin1String(name));
        QVERIFY2(button, name);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(view->orientation(), orientation);
    }

    // Fit brings a zoomed picture back to where the view first put it.
    const QPointF fitted = view->project({40, 40, 0});
    // Three notches about a corner point shift (40, 40) by more than 10 pixels.
    turnWheel(*view, {10, 10}, 3);
    QVERIFY(QLineF(view->project({40, 40, 0}), fitted).length() > 10);
    QTest::mouseClick(panel.findChild<QToolButton *>(QStringLiteral("Fit")), Qt::LeftButton);
    // Fit puts (40, 40) back within 0.01 pixel of where the first fit had it.
    QVERIFY(QLineF(view->project({40, 40, 0}), fitted).length() < 0.01);
}

void tst_ToolpathView::panelMachineChoice()
{
    // Turned in the ZX plane alone: detected as a lathe, X as a diameter.
    ShownPanel shown;
    QVERIFY(shown.show("G18 G0 X40 Z2\nG1 X30 Z-10 F0.2\n"));
    const auto widestX = [&] { return shown.panel.view()->result()->extents.max().x; };
    // X40 as a diameter gives a widest X of 20.
    QCOMPARE(widestX(), 20.0);
    QComboBox *machine = shown.panel.machineChoice();
    QCOMPARE(machine->currentText(), QStringLiteral("Detect"));

    // The operator says what the machine is, from the keyboard.
    machine->setFocus();
    // Each key moves the choice one step; the expected widest X is 40 when X is read as given, 20
    // when read as a diameter.
    const struct {
        Qt::Key key;
        const char *choice;
        double widest;
    } steps[] = {{Qt::Key_Down, "Mill", 40.0},
                 {Qt::Key_Down, "Lathe", 20.0},
                 {Qt::Key_Home, "Detect", 20.0}};
    for (const auto &step : steps) {
        // Each change of choice interprets the program again, giving one more result.
        const qsizetype before = shown.ready.count();
        QTest::keyClick(machine, step.key);
        QCOMPARE(machine->currentText(), QLatin1String(step.choice));
        QTRY_COMPARE(shown.ready.count(), before + 1);
        QCOMPARE(widestX(), step.widest);
        // A widest X of 20 goes with a lathe result, 40 with a mill.
        QCOMPARE(shown.panel.view()->result()->lathe, step.widest == 20.0);
    }
}

// Creates the application object the widgets need and runs every private slot as a test.
QTEST_MAIN(tst_ToolpathView)
#include "tst_toolpathview.moc"
