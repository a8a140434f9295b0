/*
 * Runs G-code through NcInterpreter and checks what reaches its sink: moves in the printer's text
 * form, diagnostics as "line: reason", and events such as dwell, tool change and program end.
 * Short programs cover motion modes, unit changes, arcs by centre and by radius, the three planes,
 * block delete, home returns, canned drilling cycles and lathe diameter and contour cycles. Others
 * check that a block the interpreter cannot handle is reported and skipped while the rest still
 * runs. The shared sample programs go through a fan-out to a recorder and an extents sink, with
 * each program's exact diagnostics and, for some, the bounding box checked to a thousandth.
 */
#include "nc/NcInterpreter.h"
#include "nc/NcPrinter.h"
#include "nc/NcSinks.h"

#include "SharedPrograms.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTest>

namespace
{
// The moves as the text printer writes them, and the diagnostics as "line: reason".
struct Recorder : NcSink {
    QStringList moves;
    QStringList diagnostics;
    // Dwell, tool change, home and program end, each written as "line what" in the order they were
    // reported.
    QStringList events;
    // Moves are compared as NcPrinter's text, so each row reads as source line, kind, end point
    // and any arc details.
    void move(const NcMove &m) override { moves << QString::fromLatin1(NcPrinter::text(m)); }
    void diagnostic(int line, const QString &reason) override
    {
        diagnostics << QStringLiteral("%1: %2").arg(line).arg(reason);
    }
    void dwell(int line, double s) override
    {
        // arg(double) prints in its shortest form, so a quarter second reads "0.25".
        events << QStringLiteral("%1 dwell %2").arg(line).arg(s);
    }
    void toolChange(int line, int t) override
    {
        events << QStringLiteral("%1 tool %2").arg(line).arg(t);
    }
    void machineHome(int line) override { events << QStringLiteral("%1 home").arg(line); }
    void programEnd(int line) override { events << QStringLiteral("%1 end").arg(line); }
};

// Machine type defaults to detection. A failed run only logs a warning, so it shows up as short
// lists in the comparison and not as a crash.
Recorder interpret(const QByteArray &program,
                   NcInterpreter::Machine machine = NcInterpreter::Machine::Detect)
{
    QByteArray text = program;
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    Recorder r;
    // The tables start from the part's origin, to keep their rows short.
    NcInterpreter nc(r, {machine, NcVec{0, 0, 0}});
    if (!nc.run(buffer))
        qWarning() << nc.errorString();
    return r;
}
} // namespace

class tst_NcInterpreter : public QObject
{
    Q_OBJECT
private slots:
    void moves_data();
    void moves();
    void diagnostics_data();
    void diagnostics();
    void subprogramsAndEvents();
    void sharedPrograms_data();
    void sharedPrograms();
};

void tst_NcInterpreter::moves_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<QStringList>("moves");

    QTest::newRow("absolute, incremental, modal motion")
        << QByteArray("G21 G90 G0 X10 Y5\nG1 Z-1 F100\nG91 X5\nY-5 Z1\n")
        << QStringList{"1 rapid 10.0000 5.0000 0.0000", "2 feed 10.0000 5.0000 -1.0000",
                       "3 feed 15.0000 5.0000 -1.0000", "4 feed 15.0000 0.0000 0.0000"};
    // 1 in is 25.4 mm and .5 in is 12.7 mm; after G21, X10 is read in mm while Y keeps 12.7.
    QTest::newRow("inch converted, units switched mid-program")
        << QByteArray("G20 G0 X1 Y.5\nG21 X10\n")
        << QStringList{"1 rapid 25.4000 12.7000 0.0000", "2 rapid 10.0000 12.7000 0.0000"};
    // The O1000 line gives no move, so the moves are numbered 1 and 3; the X9 inside the comment
    // is not read.
    QTest::newRow("words unspaced, comments and ; taken off, N and O ignored")
        << QByteArray("N05G90G0X1(comment X9)Y2 ;EOB\nO1000\nN10 G1X3 F5 (trailing\n")
        << QStringList{"1 rapid 1.0000 2.0000 0.0000", "3 feed 3.0000 2.0000 0.0000"};
    // I-10 J0 from (10, 0) puts the centre at (0, 0).
    QTest::newRow("arc by centre, counter-clockwise quarter")
        << QByteArray("G17 G0 X10 Y0\nG3 X0 Y10 I-10 J0 F100\n")
        << QStringList{"1 rapid 10.0000 0.0000 0.0000",
                       "2 arc 0.0000 10.0000 0.0000 center 0.0000 0.0000 0.0000 ccw xy"};
    // For a clockwise move from (10, 0) to (0, 10), R10 takes the 90° arc around (10, 10), while
    // R-10 takes the 270° arc around (0, 0).
    QTest::newRow("R arc the short way and the long way")
        << QByteArray("G0 X10 Y0\nG2 X0 Y10 R10\nG0 X10 Y0\nG2 X0 Y10 R-10\n")
        << QStringList{"1 rapid 10.0000 0.0000 0.0000",
                       "2 arc 0.0000 10.0000 0.0000 center 10.0000 10.0000 0.0000 cw xy",
                       "3 rapid 10.0000 0.0000 0.0000",
                       "4 arc 0.0000 10.0000 0.0000 center 0.0000 0.0000 0.0000 cw xy"};
    // An end equal to the start with I-5 gives a full circle, not a zero-length arc; adding Z-2 to
    // the same circle gives a helix.
    QTest::newRow("full circle and a helix")
        << QByteArray("G0 X5 Y0\nG2 X5 Y0 I-5 J0\nG3 X5 Y0 Z-2 I-5\n")
        << QStringList{"1 rapid 5.0000 0.0000 0.0000",
                       "2 arc 5.0000 0.0000 0.0000 center 0.0000 0.0000 0.0000 cw xy",
                       "3 arc 5.0000 0.0000 -2.0000 center 0.0000 0.0000 0.0000 ccw xy"};
    QTest::newRow("arcs in the ZX and YZ planes")
        << QByteArray("G0 X0 Y0 Z10\nG18 G2 X10 Z0 K-10\nG19 G0 Y0 Z0\nG3 Y10 Z10 J10 K0\n")
        << QStringList{"1 rapid 0.0000 0.0000 10.0000",
                       "2 arc 10.0000 0.0000 0.0000 center 0.0000 0.0000 0.0000 cw zx",
                       "4 arc 10.0000 10.0000 10.0000 center 10.0000 10.0000 0.0000 ccw yz"};
    // "/2" is also taken as block delete, and both blocks are still drawn, marked skip.
    QTest::newRow("block delete drawn, marked skippable")
        << QByteArray("G0 X1\n/G1 X2\n/2 X3\n")
        << QStringList{"1 rapid 1.0000 0.0000 0.0000", "2 feed 2.0000 0.0000 0.0000 skip",
                       "3 feed 3.0000 0.0000 0.0000 skip"};
    QTest::newRow("G28 through a point to the home, G53 to machine coordinates")
        << QByteArray("G0 X1 Y1 Z1\nG91 G28 Z2\nG90 G0 X5\nG53 Z0\n")
        << QStringList{"1 rapid 1.0000 1.0000 1.0000", "2 rapid 1.0000 1.0000 3.0000",
                       "2 rapid 1.0000 1.0000 home", "3 rapid 5.0000 1.0000 home"};
    QTest::newRow("G81 at each position, G98 back to the initial level")
        << QByteArray("G0 X0 Y0 Z10\nG98 G81 X1 Y1 Z-2 R1 F50\nX2\nG80 G0 X0\n")
        << QStringList{"1 rapid 0.0000 0.0000 10.0000", "2 rapid 1.0000 1.0000 10.0000",
                       "2 rapid 1.0000 1.0000 1.0000",  "2 feed 1.0000 1.0000 -2.0000",
                       "2 rapid 1.0000 1.0000 10.0000", "3 rapid 2.0000 1.0000 10.0000",
                       "3 rapid 2.0000 1.0000 1.0000",  "3 feed 2.0000 1.0000 -2.0000",
                       "3 rapid 2.0000 1.0000 10.0000", "4 rapid 0.0000 1.0000 10.0000"};
    // Under G99 the tool retracts to R 2, so the next hole's rapid to XY already stands at R and
    // needs no second drop. The dwell P500 gives no move.
    QTest::newRow("G99 returns to R")
        << QByteArray("G0 Z10\nG99 G82 X1 Z-1 R2 P500\nX2\n")
        << QStringList{"1 rapid 0.0000 0.0000 10.0000", "2 rapid 1.0000 0.0000 10.0000",
                       "2 rapid 1.0000 0.0000 2.0000",  "2 feed 1.0000 0.0000 -1.0000",
                       "2 rapid 1.0000 0.0000 2.0000",  "3 rapid 2.0000 0.0000 2.0000",
                       "3 feed 2.0000 0.0000 -1.0000",  "3 rapid 2.0000 0.0000 2.0000"};
    // The first peck feeds to 1 - 2.5 = -1.5 and rapids out to R. It rapids back to 0.5 above that
    // depth, at -1.0, and the next peck stops at Z-4 instead of passing it.
    QTest::newRow("G83 pecks back out to R")
        << QByteArray("G0 Z5\nG99 G83 Z-4 R1 Q2.5\n")
        << QStringList{"1 rapid 0.0000 0.0000 5.0000",  "2 rapid 0.0000 0.0000 1.0000",
                       "2 feed 0.0000 0.0000 -1.5000",  "2 rapid 0.0000 0.0000 1.0000",
                       "2 rapid 0.0000 0.0000 -1.0000", "2 feed 0.0000 0.0000 -4.0000",
                       "2 rapid 0.0000 0.0000 1.0000"};
    // The retract only goes up to -1.0, not to R, and G98 sends the tool back to the initial level
    // 5 at the end.
    QTest::newRow("G73 pecks with a short retract")
        << QByteArray("G0 Z5\nG98 G73 Z-4 R1 Q2.5\n")
        << QStringList{"1 rapid 0.0000 0.0000 5.0000", "2 rapid 0.0000 0.0000 1.0000",
                       "2 feed 0.0000 0.0000 -1.5000", "2 rapid 0.0000 0.0000 -1.0000",
                       "2 feed 0.0000 0.0000 -4.0000", "2 rapid 0.0000 0.0000 5.0000"};
    // G84, G85 and G89 feed back up to R; G86 rapids out, here to the initial level 5 under G98.
    QTest::newRow("G84, G85, G89 come out at the feed; G86 fast")
        << QByteArray("G0 Z5\nG99 G84 Z-1 R1\nG85 X1\nG89 X2 P100\nG98 G86 X3\n")
        << QStringList{"1 rapid 0.0000 0.0000 5.0000", "2 rapid 0.0000 0.0000 1.0000",
                       "2 feed 0.0000 0.0000 -1.0000", "2 feed 0.0000 0.0000 1.0000",
                       "3 rapid 1.0000 0.0000 1.0000", "3 feed 1.0000 0.0000 -1.0000",
                       "3 feed 1.0000 0.0000 1.0000",  "4 rapid 2.0000 0.0000 1.0000",
                       "4 feed 2.0000 0.0000 -1.0000", "4 feed 2.0000 0.0000 1.0000",
                       "5 rapid 3.0000 0.0000 1.0000", "5 feed 3.0000 0.0000 -1.0000",
                       "5 rapid 3.0000 0.0000 5.0000"};
    // In G91, R-8 counts from the initial level 10, giving 2, and Z-3 counts from R, giving -1. K2
    // drills two holes X5 apart, at 5 and 10.
    QTest::newRow("incremental cycle with repeats: R from the initial level, Z from R")
        << QByteArray("G0 Z10\nG91 G99 G81 X5 R-8 Z-3 K2\n")
        << QStringList{"1 rapid 0.0000 0.0000 10.0000", "2 rapid 5.0000 0.0000 10.0000",
                       "2 rapid 5.0000 0.0000 2.0000",  "2 feed 5.0000 0.0000 -1.0000",
                       "2 rapid 5.0000 0.0000 2.0000",  "2 rapid 10.0000 0.0000 2.0000",
                       "2 feed 10.0000 0.0000 -1.0000", "2 rapid 10.0000 0.0000 2.0000"};
    // X20 is a diameter, so it becomes radius 10, and U10 adds 5 to reach 15. G3 from Z-5 to Z-15
    // with R5 spans a full diameter, which puts the centre midway at Z-10.
    QTest::newRow("lathe: X a diameter, U and W incremental, arcs in ZX")
        << QByteArray("G18 G0 X20 Z1\nG1 Z0\nU10 W-5\nG3 X30 Z-15 R5\n")
        << QStringList{"1 rapid 10.0000 0.0000 1.0000", "2 feed 10.0000 0.0000 0.0000",
                       "3 feed 15.0000 0.0000 -5.0000",
                       "4 arc 15.0000 0.0000 -15.0000 center 15.0000 0.0000 -10.0000 ccw zx"};
    QTest::newRow("lathe: G71 draws the contour once and goes on after it; G70 draws it again")
        << QByteArray("G18 G0 X10 Z1\nG71 P10 Q20 U0.5 W0.1 F.2\nN10 G0 X4\nG1 Z-5\nN20 X10\n"
                      "G70 P10 Q20\nG0 Z5\n")
        << QStringList{"1 rapid 5.0000 0.0000 1.0000",  "3 rapid 2.0000 0.0000 1.0000",
                       "4 feed 2.0000 0.0000 -5.0000",  "5 feed 5.0000 0.0000 -5.0000",
                       "3 rapid 2.0000 0.0000 -5.0000", "5 feed 5.0000 0.0000 -5.0000",
                       "7 rapid 5.0000 0.0000 5.0000"};
}

void tst_NcInterpreter::moves()
{
    QFETCH(QByteArray, program);
    QFETCH(QStringList, moves);
    const Recorder r = interpret(program);
    QCOMPARE(r.moves, moves);
}

void tst_NcInterpreter::diagnostics_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<QStringList>("diagnostics");
    QTest::addColumn<QStringList>("moves");

    QTest::newRow("macro variable: block skipped, the rest interpreted")
        << QByteArray("G0 X1\n#1=5\nG0 X#1\nG0 X2\n")
        << QStringList{"2: macro variables and expressions are not interpreted",
                       "3: macro variables and expressions are not interpreted"}
        << QStringList{"1 rapid 1.0000 0.0000 0.0000", "4 rapid 2.0000 0.0000 0.0000"};
    // A G code with a decimal part is named in full.
    QTest::newRow("unknown G code: block skipped")
        << QByteArray("G0 X1\nG47 X5 Y5\nG43.4 Z1 H1\n")
        << QStringList{"2: G47 is not interpreted; the block is not drawn",
                       "3: G43.4 is not interpreted; the block is not drawn"}
        << QStringList{"1 rapid 1.0000 0.0000 0.0000"};
    // I-10 J0 from (10, 0) gives a centre at (0, 0), 10 mm from the start and 11 mm from (0, 11),
    // so the block is drawn as a straight feed.
    QTest::newRow("arc radius that does not close: drawn straight")
        << QByteArray("G0 X10\nG2 X0 Y11 I-10 J0\n")
        << QStringList{"2: arc radius does not close (10 mm at the start, 11 mm at the end); drawn "
                       "straight"}
        << QStringList{"1 rapid 10.0000 0.0000 0.0000", "2 feed 0.0000 11.0000 0.0000"};
    // Two points 10 mm apart need a radius of at least 5, so R2 cannot reach.
    QTest::newRow("R too short: drawn straight")
        << QByteArray("G2 X10 R2\n")
        << QStringList{"1: arc radius 2 does not reach its end point, 10 mm away; drawn straight"}
        << QStringList{"1 feed 10.0000 0.0000 0.0000"};
    // The "%" lines give no diagnostic, "00001" starting with a digit earns one, and the table
    // expects no move after the closing "%".
    QTest::newRow("a number without a letter") << QByteArray("%\n00001 ;\nG0 X1 ;\n%\nG0 X9\n")
                                               << QStringList{"2: a number without a letter"}
                                               << QStringList{"3 rapid 1.0000 0.0000 0.0000"};
    QTest::newRow("missing subprogram")
        << QByteArray("M98 P42\nG0 X1\n")
        << QStringList{"1: no subprogram O42 in this file; the call is not drawn"}
        << QStringList{"2 rapid 1.0000 0.0000 0.0000"};
}

void tst_NcInterpreter::diagnostics()
{
    QFETCH(QByteArray, program);
    QFETCH(QStringList, diagnostics);
    QFETCH(QStringList, moves);
    const Recorder r = interpret(program);
    QCOMPARE(r.diagnostics, diagnostics);
    QCOMPARE(r.moves, moves);
}

void tst_NcInterpreter::subprogramsAndEvents()
{
    // Subprograms first in the file, called twice; the main program is the
    // one without M99.
    const Recorder r =
        interpret("%\r\nO1000\r\nG91 G1 X1\r\nM99\r\n%\r\n%\r\nO0001\r\nG90 G0 X0\r\nT3 M6\r\n"
                  "M98 P1000 L2\r\nG4 P250\r\nG90 G0 X0\r\nM30\r\nG0 X99\r\n%\r\n");
    QCOMPARE(r.moves, (QStringList{"3 feed 1.0000 0.0000 0.0000", "3 feed 2.0000 0.0000 0.0000",
                                   "12 rapid 0.0000 0.0000 0.0000"}));
    QCOMPARE(r.events, (QStringList{"9 tool 3", "11 dwell 0.25", "13 end"}));
    QVERIFY(r.diagnostics.isEmpty());
}

void tst_NcInterpreter::sharedPrograms_data()
{
    // Every sample program, with the diagnostics it earns; the extents of
    // three were worked out apart from this interpreter (arcs sampled point
    // by point), to 3 decimals.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("diagnostics");
    QTest::addColumn<QList<double>>("extents"); // min x y z, max x y z; empty: not checked
    const QString roughing =
        QStringLiteral("G71 roughing passes are not drawn; the finished contour is");
    const QString open = QStringLiteral(
        "arc radius does not close (6.5 mm at the start, 7.5 mm at the end); drawn straight");
    const QString skew = QStringLiteral("arc radius does not close (6.5 mm at the start, "
                                        "6.576473219 mm at the end); drawn straight");
    // Diagnostics must match the list exactly, so an empty list means the program must earn none.
    const auto row = [](const char *file, const QStringList &diagnostics,
                        const QList<double> &extents = {}) {
        QTest::newRow(file) << sharedProgramPath(file) << diagnostics << extents;
    };
    row("cadekiely-4x3-block-o78244.nc", {"143: G47 is not interpreted; the block is not drawn"});
    row("cadekiely-snowman-lathe-o58215.nc",
        {"15: " + roughing, "22: a cycle inside a cycle's contour is not drawn",
         "26: a cycle inside a cycle's contour is not drawn",
         "56: no block N58 ends the cycle's contour"});
    row("enier-motor-spacer-bracket-o1006.nc", {});
    row("enier-valve-lathe-o2003.nc", {"24: " + roughing, "51: " + roughing});
    row("iiivendetta-more-flores-eob.txt", {"2: a number without a letter"},
        {-60, -30, -10, 40, 30, 50});
    row("iiivendetta-sub-programs-m98.txt", {});
    row("janforys-mill-hs529240.NC", {}, {-36.5, -20.5, -2.9, 36.5, 245, 50});
    row("janforys-mill-zam-glow.NC", {});
    row("linuxcnc-3d-chips.ngc", {});
    row("linuxcnc-lhchips4-3d-finish.ngc", {});
    row("linuxcnc-trochoidal-gcmc.ngc", {});
    // The program's own corner arcs do not close: its author's mistake, found.
    row("norn93-acrylic-top-sides-repeated-n.gcode",
        {"9: rotary axis A is not drawn", "21: " + open, "24: " + skew, "41: " + open,
         "44: " + skew, "61: " + open, "64: " + skew, "81: " + open, "84: " + skew});
    row("stcline-rebels5-fusion-haas-o01023.nc", {},
        {-62.062, -62.062, -4.0, 62.062, 62.078, 15.001});
}

void tst_NcInterpreter::sharedPrograms()
{
    QFETCH(QString, file);
    QFETCH(QStringList, diagnostics);
    QFETCH(QList<double>, extents);
    QFile f(file);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file));
    Recorder r;
    NcExtents e;
    // The fan-out hands each call to both sinks, so the extents and the recorded moves come from
    // one and the same run.
    NcFanOut all({&r, &e});
    NcInterpreter nc(all);
    // run() must succeed even when diagnostics were reported.
    QVERIFY(nc.run(f));
    QCOMPARE(r.diagnostics, diagnostics);
    QVERIFY(!r.moves.isEmpty());
    // The extents sink must count the same number of moves the recorder kept.
    QCOMPARE(e.moves(), r.moves.size());
    if (!extents.isEmpty()) {
        const NcVec lo = e.min(), hi = e.max();
        const QList<double> got{lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
        // A tolerance of 0.001 matches the three decimals the expected extents were worked out to.
        for (int i = 0; i < 6; ++i)
            QVERIFY2(std::abs(got[i] - extents[i]) < 0.001,
                     qPrintable(QStringLiteral("extent %1: %2, expected %3")
                                    .arg(i)
                                    .arg(got[i])
                                    .arg(extents[i])));
    }
}

QTEST_GUILESS_MAIN(tst_NcInterpreter)
#include "tst_ncinterpreter.moc"
