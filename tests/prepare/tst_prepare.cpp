/*
 * Tests the preparation of NC program files. LineReader over ChunkedInput is checked for where it
 * splits text at line ends, and PrepareNcProgram and RenumberForModalStart for how they rewrite a
 * program file in place. The rewrites cover frame lines, direct start and 32 MP modal-start
 * renumbering. init gives each test a fresh temporary folder holding the program and rewrite
 * paths, and FakeHost collects the messages a run reports. run writes the program, prepares it and
 * returns either the rewritten file or a failed text with the first message, so one comparison
 * covers both outcomes. Sample programs shared with other tests supply real-sized input.
 */
#include "FakeHost.h"
#include "SharedPrograms.h"
#include "TestTables.h"
#include "prepare/ChunkedInput.h"
#include "prepare/LineReader.h"
#include "prepare/PrepareNcProgram.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(PrepareSettings)

namespace
{

QByteArray sharedNc(const char *name)
{
    // A missing sample aborts the whole run, since every row built from it would be meaningless.
    QFile f(sharedProgramPath(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("sample program %s missing", name);
    return f.readAll();
}

// The frame every prepared program gets, around the body it keeps.
QByteArray framed(const QByteArray &body, const QByteArray &prep, const QByteArray &finish)
{
    // Example: body G1 with prep G90 and finish M30 gives %, G90, G1, M30 and % on five CR LF
    // lines.
    return "%\r\n" + prep + "\r\n" + body + "\r\n" + finish + "\r\n%\r\n";
}

// The text between the first "%" and the next, or the whole text.
QByteArray betweenTapeMarks(const QByteArray &text)
{
    const qsizetype first = text.indexOf('%');
    // For %AB% the marks are at 0 and 3, and mid(1, 2) returns AB.
    const qsizetype second = first < 0 ? -1 : text.indexOf('%', first + 1);
    return second < 0 ? text : text.mid(first + 1, second - first - 1);
}

// Reads text through a LineReader over an in-memory buffer in blocks of blockSize bytes, copying
// each line out of its view before the next read.
QList<QByteArray> linesOf(const QByteArray &text, qsizetype blockSize)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    ChunkedInput input(buffer);
    LineReader reader(input, text.size(), blockSize);
    QList<QByteArray> lines;
    QByteArrayView line;
    while (reader.ReadNextLine(&line))
        lines.append(line.toByteArray());
    return lines;
}

} // namespace

class tst_prepare : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void lineEnds_data();
    void lineEnds();
    void lineEndOfNothing();
    void longLineInPieces();
    void prepare_data();
    void prepare();
    void directStartAcrossBlocks();
    void renumberRealProgram();
    void renumberOnItsOwn();
    void unreadableProgram();

private:
    QByteArray run(const QByteArray &program, const PrepareSettings &settings);

    // Held by pointer so init can replace it with a fresh, empty folder for each test.
    std::unique_ptr<QTemporaryDir> m_dir;
    RewriteFiles m_files;
    FakeHost m_host;
};

void tst_prepare::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // unreadableProgram looks for these two file names in the failure messages.
    m_files = {m_dir->filePath("NCOrvex.TMP"), m_dir->filePath("NCOrvex.TRM")};
    // Cleared so that prepare can check a successful row reported nothing.
    m_host.messages.clear();
}

QByteArray tst_prepare::run(const QByteArray &program, const PrepareSettings &settings)
{
    QFile f(m_files.program);
    if (!f.open(QIODevice::WriteOnly) || f.write(program) != program.size())
        qFatal("cannot write the program file");
    f.close();
    // On failure, the first host message becomes the result, so a failing row shows its reason in
    // the comparison.
    if (!PrepareNcProgram(m_files, settings, m_host))
        return "failed: " + m_host.messages.value(0).text.toUtf8();
    // A successful run must not leave the rewrite file behind.
    if (QFile::exists(m_files.rewrite))
        return "rewrite file left behind";
    // The prepared program replaces the original at the same path, so that path is read back.
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void tst_prepare::lineEnds_data()
{
    addColumns<QByteArray, int, QList<QByteArray>>({"text", "blockSize", "lines"});

    using L = QList<QByteArray>;
    // clang-format off
    QTest::newRow("CR LF") << QByteArray("A\r\nB\r\n") << 100 << L{"A", "B"};
    QTest::newRow("LF") << QByteArray("A\nB\n") << 100 << L{"A", "B"};
    // LF CR counts as one line end, like CR LF.
    QTest::newRow("LF CR") << QByteArray("A\n\rB\n\r") << 100 << L{"A", "B"};
    QTest::newRow("lone CR is a character") << QByteArray("A\rB\r\n") << 100 << L{"A\rB"};
    QTest::newRow("CR CR LF") << QByteArray("A\r\r\nB") << 100 << L{"A\r", "B"};
    QTest::newRow("LF CR LF: pair, then LF") << QByteArray("A\n\r\nB") << 100 << L{"A", "", "B"};
    QTest::newRow("CR LF CR: CR LF wins") << QByteArray("A\r\n\rB") << 100 << L{"A", "\rB"};
    QTest::newRow("empty lines") << QByteArray("\r\n\r\nA") << 100 << L{"", "", "A"};
    QTest::newRow("last line without end") << QByteArray("A\r\nB") << 100 << L{"A", "B"};
    // With no line end at all, the whole text comes out as one line once input runs out, whatever
    // the block size.
    QTest::newRow("no line end at all") << QByteArray("AB\rC") << 2 << L{"AB\rC"};
    // The decision is taken on the text read so far.
    QTest::newRow("LF at a block's end, its CR in the next") << QByteArray("AB\n\rCD") << 3 << L{"AB", "\rCD"};
    QTest::newRow("LF CR inside one block") << QByteArray("AB\n\rCD") << 4 << L{"AB", "CD"};
    // Unlike an LF, a CR at a block's end waits for the next block, which pairs it with the LF.
    QTest::newRow("CR at a block's end, its LF in the next") << QByteArray("AB\r\nCD") << 3 << L{"AB", "CD"};
    // Lines grow past the block size rather than being split.
    QTest::newRow("line longer than a block") << QByteArray("ABCDEFG\r\nH") << 2 << L{"ABCDEFG", "H"};
    // clang-format on
}

void tst_prepare::lineEnds()
{
    QFETCH(QByteArray, text);
    QFETCH(int, blockSize);
    QFETCH(QList<QByteArray>, lines);
    QCOMPARE(linesOf(text, blockSize), lines);
}

void tst_prepare::lineEndOfNothing()
{
    // A reader at the end of its text asks about an empty, often null, view;
    // the sanitized suite flags any library call that is handed the null.
    QCOMPARE(findLineEnd(QByteArrayView()).at, -1);
    // A non-null empty view gives the same -1 as the null one.
    QCOMPARE(findLineEnd(QByteArrayView("", 0)).at, -1);
}

void tst_prepare::longLineInPieces()
{
    // CR-only line ends make one long line; it must not be split at a CR
    // that the next block pairs with a LF.
    QByteArray text;
    // Builds 300 short lines ending in CR alone; only the last CR is followed by LF.
    for (int i = 0; i < 300; ++i)
        text += "G1 X" + QByteArray::number(i) + "\r";
    text += "\nEND";
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    // Input arrives 50 bytes at a time, the reader uses 64-byte blocks and pieces are at most 100
    // bytes, so the long line of 2290 bytes comes in many pieces.
    ChunkedInput input(buffer, 50);
    LineReader reader(input, text.size(), 64);
    reader.setMaxPiece(100);
    QByteArray joined;
    QList<QByteArray> lines;
    QByteArrayView piece;
    bool complete = true;
    int pieces = 0;
    // Pieces are joined until one comes with complete set, which ends its line.
    while (reader.ReadNextLine(&piece, &complete)) {
        joined += piece;
        ++pieces;
        if (complete) {
            lines.append(joined);
            joined.clear();
        }
    }
    QVERIFY(pieces > 10);
    // left(size - 5) drops the final CR, LF and END, since that CR LF pair ends the long line.
    QCOMPARE(lines, (QList<QByteArray>{text.left(text.size() - 5), "END"}));
}

void tst_prepare::prepare_data()
{
    addColumns<QByteArray, PrepareSettings, QByteArray>({"program", "settings", "expected"});

    const QByteArray example = "%\r\nO1000\r\nN10 G0 X0\r\nN20 G1 X1\r\nN30 X2\r\n%\r\n";
    PrepareSettings plain;
    plain.txtPrepData = "G90";
    plain.txtFinishData = "M30";
    // In these rows, RS422 true is the 32 MP case; modalRs232 differs from modal32 only there.
    PrepareSettings modal32 = plain;
    modal32.RS422 = true;
    modal32.DNCStartingBlock = true;
    modal32.txtNWord = "20";
    PrepareSettings modalRs232 = modal32;
    modalRs232.RS422 = false;

    QTest::newRow("example outside 32 MP")
        << example << plain
        << QByteArray(
               "%\r\nG90\r\n\r\nO1000\r\nN10 G0 X0\r\nN20 G1 X1\r\nN30 X2\r\n\r\nM30\r\n%\r\n");
    // Worked example: the empty line after the opening % and each line before N20 lose their block
    // word and get N1; N2 with the preparatory line goes just before N20, and no preparatory line
    // opens the frame.
    QTest::newRow("example, modal start at 20 in 32 MP")
        << example << modal32
        << QByteArray("%\r\nN1\r\nN1O1000\r\nN1 G0 X0\r\nN2G90\r\nN20 G1 X1\r\nN30 "
                      "X2\r\n\r\nM30\r\n%\r\n");
    QTest::newRow("modal start outside 32 MP leaves the text")
        << example << modalRs232
        << QByteArray(
               "%\r\nG90\r\n\r\nO1000\r\nN10 G0 X0\r\nN20 G1 X1\r\nN30 X2\r\n\r\nM30\r\n%\r\n");

    PrepareSettings empty;
    // The body between the marks keeps its own line breaks, so empty frame texts still leave blank
    // lines on both sides.
    QTest::newRow("empty frame texts")
        << QByteArray("%\r\nG1\r\n%") << empty << QByteArray("%\r\n\r\n\r\nG1\r\n\r\n\r\n%\r\n");
    PrepareSettings multi = plain;
    multi.txtPrepData = "G90\r\nG17";
    multi.txtFinishData = "M5\r\nM30";
    QTest::newRow("frame texts of several lines")
        << QByteArray("G1") << multi << QByteArray("%\r\nG90\r\nG17\r\nG1\r\nM5\r\nM30\r\n%\r\n");

    const QByteArray noMarks = sharedNc("linuxcnc-trochoidal-gcmc.ngc");
    QTest::newRow("no tape mark: the whole program")
        << noMarks << plain << framed(noMarks, "G90", "M30");
    const QByteArray oneMark = sharedNc("cadekiely-snowman-lathe-o58215.nc");
    QVERIFY(oneMark.count('%') == 1);
    QTest::newRow("one tape mark stays") << oneMark << plain << framed(oneMark, "G90", "M30");
    const QByteArray twoPrograms = sharedNc("iiivendetta-sub-programs-m98.txt");
    QVERIFY(twoPrograms.count('%') >= 3);
    // Only the text between the first two marks is kept; the programs after it are dropped.
    QTest::newRow("several tape marks: the first program")
        << twoPrograms << plain << framed(betweenTapeMarks(twoPrograms), "G90", "M30");
    const QByteArray big = sharedNc("linuxcnc-3d-chips.ngc");
    QVERIFY(big.size() > 10000 && !big.contains('%'));
    QTest::newRow("tape marks at the very start and end of a long program")
        << "%" + big + "%" << plain << framed(big, "G90", "M30");

    const QByteArray numbered = sharedNc("stcline-rebels5-fusion-haas-o01023.nc");
    const QByteArray body = betweenTapeMarks(numbered);
    PrepareSettings direct = plain;
    direct.directStart = true;
    direct.txtDirect = "1500";
    // The body is cut at the first N1500, and everything before it is dropped.
    QTest::newRow("direct start") << numbered << direct
                                  << framed(body.mid(body.indexOf("N1500")), "G90", "M30");
    direct.txtDirect = "99999";
    // A number that is never found keeps the whole body.
    QTest::newRow("direct start at a missing number: everything")
        << numbered << direct << framed(body, "G90", "M30");
    direct.txtDirect = "";
    QTest::newRow("direct start at an empty number: the first N")
        << numbered << direct << framed(body.mid(body.indexOf('N')), "G90", "M30");
    direct.txtDirect = "5";
    // The search matches text rather than numbers, so the 5 after N is found at N50.
    QTest::newRow("direct start at 5 finds N50 first")
        << QByteArray("%\r\nO1\r\nN50 G0\r\nN5 G1\r\n%") << direct
        << framed("N50 G0\r\nN5 G1\r\n", "G90", "M30");
    direct.txtDirect = "20";
    // The cut is at the first match anywhere, so the first line keeps only N20).
    QTest::newRow("direct start cuts inside a comment too")
        << QByteArray("%\r\n(SEE N20)\r\nN20 G1\r\n%") << direct
        << framed("N20)\r\nN20 G1\r\n", "G90", "M30");

    PrepareSettings notFound = modal32;
    notFound.txtNWord = "12";
    // Unlike direct start, 12 does not match N120 here; every line gets N1 and no N2 preparatory
    // line is added.
    QTest::newRow("32 MP modal start not found: all N1, no preparatory lines")
        << QByteArray("%\r\nN120 X1\r\nN13 X2\r\n%") << notFound
        << QByteArray("%\r\nN1\r\nN1 X1\r\nN1 X2\r\n\r\nM30\r\n%\r\n");
    // Worked example: (PART A) has no N and gets N1 in front; G4 N10 X1 loses everything through
    // N10; N1.5/2Y loses digits, dot and slash, leaving Y.
    QTest::newRow("renumbering: comment line, N inside a word, block word with . and /")
        << QByteArray("(PART A)\r\nG4 N10 X1\r\nN1.5/2Y\r\nN20\r\nN30") << modal32
        << QByteArray("%\r\nN1(PART A)\r\nN1 X1\r\nN1Y\r\nN2G90\r\nN20\r\nN30\r\nM30\r\n%\r\n");
    QTest::newRow("renumbering: last line without end gets one")
        << QByteArray("O1\r\nN5 X1") << notFound
        << QByteArray("%\r\nN1O1\r\nN1 X1\r\n\r\nM30\r\n%\r\n");
    // 96 characters, then LF at the end of the first 100-character block and
    // its CR at the start of the next: a line of its own, starting with CR.
    const QByteArray filler(96, 'X');
    // The CR left at the next block's start opens its own line and gets N1, giving N1 followed by
    // CR and A.
    QTest::newRow("renumbering: LF at a block's end, its CR in the next")
        << "G" + filler + "\r\n\n\rA\r\nN20" << modal32
        << "%\r\nN1G" + filler + "\r\nN1\r\nN1\rA\r\nN2G90\r\nN20\r\n\r\nM30\r\n%\r\n";
}

void tst_prepare::prepare()
{
    QFETCH(QByteArray, program);
    QFETCH(PrepareSettings, settings);
    QFETCH(QByteArray, expected);
    QCOMPARE(run(program, settings), expected);
    // A successful row must report nothing to the host.
    QVERIFY(m_host.messages.isEmpty());
}

void tst_prepare::directStartAcrossBlocks()
{
    // A start word cut by a block boundary is still found: the program
    // starts there, not at its beginning.
    PrepareSettings settings;
    settings.directStart = true;
    settings.txtDirect = "777";
    // Starts N777 one byte later on each pass, from offset 9997 to 10002, so that some pass puts a
    // block boundary inside the word.
    for (int shift = 0; shift <= 5; ++shift) {
        const QByteArray head = "%" + QByteArray(9996 + shift, 'X');
        const QByteArray program = head + "N777 G1\r\n%";
        // Default settings have empty frame texts, so the frame holds only blank lines.
        QCOMPARE(run(program, settings), framed("N777 G1\r\n", "", ""));
    }
}

void tst_prepare::renumberRealProgram()
{
    // 32 MP modal start at N15000 of a real program: every line before it
    // loses its block word to N1, the rest comes unchanged.
    const QByteArray program = sharedNc("stcline-rebels5-fusion-haas-o01023.nc");
    PrepareSettings settings;
    settings.RS422 = true;
    settings.DNCStartingBlock = true;
    settings.txtNWord = "15000";
    settings.txtPrepData = "G90 G54";
    const QByteArray body = betweenTapeMarks(program);
    // Adding 2 skips the CR LF so that start is the N of N15000; start > 2 proves the search did
    // not return -1.
    const qsizetype start = body.indexOf("\r\nN15000 ") + 2;
    QVERIFY(start > 2);

    QByteArray expected = "%\r\n";
    // Builds the expected lines by the rule the rows show: drop the text up to the first N with
    // its digits, dots and slashes, then put N1 in front.
    for (const QByteArray &line : body.left(start - 2).split('\n')) {
        QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        const qsizetype n = text.indexOf('N');
        if (n >= 0) {
            qsizetype end = n + 1;
            while (end < text.size() &&
                   ((text[end] >= '0' && text[end] <= '9') || text[end] == '.' || text[end] == '/'))
                ++end;
            text = text.mid(end);
        }
        expected += "N1" + text + "\r\n";
    }
    // N2 with the preparatory line comes next, then the untouched rest; the empty finish text
    // still leaves blank lines.
    expected += "N2G90 G54\r\n" + body.mid(start) + "\r\n\r\n%\r\n";
    QCOMPARE(run(program, settings), expected);
}

void tst_prepare::renumberOnItsOwn()
{
    QFile f(m_files.program);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("O7\r\nN10 X1\r\nN20 X2\r\nN30 X3");
    f.close();
    // Called on its own, the renumbering adds no % frame or finish lines, and the two preparatory
    // lines keep their own line break.
    QVERIFY(RenumberForModalStart(m_files, "20", "G90\r\nG17", m_host));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("N1O7\r\nN1 X1\r\nN2G90\r\nG17\r\nN20 X2\r\nN30 X3"));
    QVERIFY(!QFile::exists(m_files.rewrite));
}

void tst_prepare::unreadableProgram()
{
    // A temporary file that cannot be read or written stops preparation
    // with a message naming it.
    QVERIFY(!PrepareNcProgram(m_files, PrepareSettings(), m_host));
    QCOMPARE(m_host.messages.size(), 1);
    QVERIFY(m_host.messages.at(0).text.contains(QStringLiteral("NCOrvex.TMP")));

    QFile f(m_files.program);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("G1\r\n");
    f.close();
    // The rewrite path points into a folder that does not exist, so this run fails on the rewrite
    // file.
    RewriteFiles noFolder{m_files.program, m_dir->filePath("missing/NCOrvex.TRM")};
    QVERIFY(!PrepareNcProgram(noFolder, PrepareSettings(), m_host));
    QCOMPARE(m_host.messages.size(), 2);
    QVERIFY(m_host.messages.at(1).text.contains(QStringLiteral("NCOrvex.TRM")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The failed run leaves the program file as it was.
    QCOMPARE(f.readAll(), QByteArray("G1\r\n"));
}

// No application window is needed, so the suite runs without a GUI.
QTEST_GUILESS_MAIN(tst_prepare)
#include "tst_prepare.moc"
