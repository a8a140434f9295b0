/*
 * Tests DocumentText as a byte editor for programs. Loads and saves must keep every byte and line
 * end, Enter must write CR LF, and a failed load or save must leave the earlier text or file as it
 * was. Further tests cover the line-number margin width, find with its option bits, replace-all as
 * one undo step, plain-text copy and paste, and the GcodeStyle classifier. allBytes and readAll
 * feed and check the round trips. ChangedWhileRead wraps a FileReader so the file can be truncated
 * after the first piece of a load has been handed over.
 */
#include "LinkFixture.h" // sampleProgram, writeFile
#include "SharedPrograms.h"
#include "TestTables.h"
#include "shell/DocumentText.h"
#include "shell/FileModule.h"
#include "shell/GcodeStyle.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <string>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

class tst_DocumentText : public QObject
{
    Q_OBJECT
private slots:
    void roundTripKeepsEveryByte_data();
    void roundTripKeepsEveryByte();
    void realProgramsRoundTrip();
    void enterInsertsCrLf();
    void loadFiresChange();
    void loadOfAFileChangedMeanwhile_data();
    void loadOfAFileChangedMeanwhile();
    void marginFitsLargestLineNumber_data();
    void marginFitsLargestLineNumber();
    void failedSaveLeavesOldFile();
    void findSelectsMatch_data();
    void findSelectsMatch();
    void replaceAllIsOneUndoStep();
    void copyGivesPlainTextAndPasteKeepsIt();
    void highlightsGcodeWords();
};

namespace
{

// Each byte value 0-255 once, in order, so a round trip covers NUL and every high byte.
QByteArray allBytes()
{
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    return b;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

// Another program changes the file after the first piece was read.
class ChangedWhileRead : public FileModule::FileReader
{
public:
    // Must be set before the read, because it is called once the first piece has gone on.
    std::function<void()> change;
    bool read(const Part &part, QString *error) override
    {
        int pieces = 0;
        return FileReader::read(
            [&](QByteArrayView piece) {
                // The piece is passed on before change runs, so the truncation falls between
                // pieces.
                part(piece);
                if (++pieces == 1)
                    change();
            },
            error);
    }
};

} // namespace

void tst_DocumentText::roundTripKeepsEveryByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("CR LF") << QByteArray("%\r\nO1000\r\nG0 X1\r\n%\r\n");
    QTest::newRow("LF") << QByteArray("%\nO1000\nG0 X1\n%\n");
    QTest::newRow("lone CR") << QByteArray("%\rO1000\rG0 X1\r%");
    // The "\n\r" here is an LF followed by a lone CR, not a CR LF pair, and it must come back in
    // that order.
    QTest::newRow("mixed line ends") << QByteArray("A\r\nB\nC\rD\n\rE");
    QTest::newRow("NUL and 128-255") << QByteArray("N10 (\xe9\xff)\r\n") + allBytes() + "\r\nEND";
    QTest::newRow("no final line end") << QByteArray("G1 X1");
    QTest::newRow("empty") << QByteArray();
}

void tst_DocumentText::roundTripKeepsEveryByte()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString in = dir.filePath("in.nc"), out = dir.filePath("out.nc");
    QVERIFY(writeFile(in, bytes));
    DocumentText text;
    QVERIFY(text.LoadFile(in));
    QCOMPARE(text.bytes(), bytes);
    QVERIFY(text.SaveFile(out));
    QCOMPARE(readAll(out), bytes);
}

void tst_DocumentText::realProgramsRoundTrip()
{
    const QString root = sharedProgramFolder();
    const QStringList names = QDir(root).entryList(QDir::Files);
    // An empty folder would let the loop pass without testing anything, so at least one program is
    // required.
    QVERIFY2(!names.isEmpty(), qPrintable(root));
    QTemporaryDir tmp;
    for (const QString &name : names) {
        const QByteArray original = readAll(root + "/" + name);
        DocumentText text;
        QVERIFY(text.LoadFile(root + "/" + name));
        QVERIFY(text.SaveFile(tmp.filePath(name)));
        // Compared byte for byte, and the file name in the message shows which program failed.
        QVERIFY2(readAll(tmp.filePath(name)) == original, qPrintable(name));
    }
}

void tst_DocumentText::enterInsertsCrLf()
{
    DocumentText text;
    // Shown so the key clicks are handled by the widget as typing.
    text.show();
    QTest::keyClicks(&text, "G0");
    QTest::keyClick(&text, Qt::Key_Return);
    QTest::keyClicks(&text, "M30");
    QCOMPARE(text.bytes(), QByteArray("G0\r\nM30"));
}

void tst_DocumentText::loadFiresChange()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("a.nc"), "G0\r\n"));
    DocumentText text;
    QSignalSpy spy(&text, &DocumentText::Change);
    QVERIFY(text.LoadFile(dir.filePath("a.nc")));
    // At least one, since a load may fire Change more than once.
    QVERIFY(spy.count() >= 1);
}

void tst_DocumentText::loadOfAFileChangedMeanwhile_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<qint64>("newSize");
    QTest::addColumn<bool>("loaded");
    // One MiB above the threshold, so the rows with this size load as a large program.
    const int large = int(DocumentText::LargeProgramBytes) + (1 << 20);
    QTest::newRow("emptied") << (4 << 20) << qint64(0) << false;
    // Growing the file from 4 MiB to 16 MiB does not fail the load. The expected text is the
    // program as written, so the appended bytes are not read.
    QTest::newRow("grown") << (4 << 20) << qint64(16 << 20) << true;
    QTest::newRow("large program emptied") << large << qint64(0) << false;
    QTest::newRow("large program grown") << large << qint64(large) * 2 << true;
}

void tst_DocumentText::loadOfAFileChangedMeanwhile()
{
    // A load that fails part way leaves what the document held (the text an
    // upload had shown so far), not the part read.
    QFETCH(int, size);
    QFETCH(qint64, newSize);
    QFETCH(bool, loaded);
    QTemporaryDir dir;
    const QString path = dir.filePath("big.nc");
    // A large program is made of long lines, quick to build under the sanitizers.
    const QByteArray program =
        size > DocumentText::LargeProgramBytes
            ? ("N1 G01 X1 (" + QByteArray(1000, 'C') + ")\r\n").repeated(size / 1014 + 1)
            : sampleProgram(size);
    QVERIFY(writeFile(path, program));
    const QByteArray shown = "%\r\nO5 (RECEIVED SO FAR)\r\n";
    DocumentText text;
    text.setContent(shown);

    ChangedWhileRead file;
    QString error;
    QVERIFY(file.open(path, &error));
    // Truncating to 0 shortens the file mid-load and the load fails. A larger newSize lengthens it
    // and the load still succeeds.
    file.change = [&] { QCOMPARE(::truncate(QFile::encodeName(path).constData(), newSize), 0); };
    QCOMPARE(text.LoadFile(file, &error), loaded);
    const bool large = loaded && size > DocumentText::LargeProgramBytes;
    QCOMPARE(text.isLargeProgram(), large);
    // A large program is not coloured; a small one is again after it.
    QCOMPARE(text.lexer() == nullptr, large);
    if (loaded) {
        QVERIFY(text.view() == QByteArrayView(program));
    } else {
        QCOMPARE(text.bytes(), shown);
        // After a failed load the shown bytes stay, and the error names the shortening.
        QVERIFY2(error.contains(QLatin1String("shortened")), qPrintable(error));
    }
    if (large) {
        // One byte a character, CR LF from Enter, undo, as in a small one.
        text.setSelStart(text.view().size());
        QTest::keyClick(&text, Qt::Key_Return);
        text.setSelText("(\xe9)");
        QVERIFY(text.view() == QByteArrayView(program + "\r\n(\xe9)"));
        // size - 2 is the 0xe9 byte inside "(\xe9)". The mask makes a sign-extended negative char
        // still compare as 0xe9.
        QCOMPARE(text.SendScintilla(QsciScintillaBase::SCI_GETCHARAT,
                                    static_cast<unsigned long>(text.view().size() - 2)) &
                     0xff,
                 0xe9L);
        // Two undos, one for the typed text and one for Enter, bring back the program as loaded.
        text.undo();
        text.undo();
        QVERIFY(text.view() == QByteArrayView(program));
        QVERIFY(writeFile(path, shown));
        // Loading a small file afterwards must turn the large-program mode off and bring the lexer
        // back.
        QVERIFY(text.LoadFile(path, &error));
        QVERIFY(!text.isLargeProgram());
        QVERIFY(text.lexer());
        QCOMPARE(text.bytes(), shown);
    }
}

void tst_DocumentText::marginFitsLargestLineNumber_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("load");
    QTest::newRow("100 lines") << 100 << true;
    QTest::newRow("10,000 lines") << 10000 << true;
    QTest::newRow("100,000 lines") << 100000 << true;
    // Same line count, but reached with modification notices switched off.
    QTest::newRow("100,000 lines by a bulk change without notifications") << 100000 << false;
}

void tst_DocumentText::marginFitsLargestLineNumber()
{
    QFETCH(int, lines);
    QFETCH(bool, load);
    QTemporaryDir dir;
    QByteArray program;
    for (int i = 1; i < lines; ++i)
        program += "G1 X" + QByteArray::number(i) + "\r\n";
    program += "M30";
    QVERIFY(writeFile(dir.filePath("big.nc"), program));

    DocumentText text;
    // Starts with one short line, so the margin has to widen from a narrow width.
    text.setContent("%\r\n"); // a narrow margin first, as a new document has
    const QByteArray largest = QByteArray::number(lines);
    // The pixel width of the largest line number in the margin's style, for example "100000" for
    // the 100,000-line rows.
    const long needed = text.SendScintilla(
        QsciScintillaBase::SCI_TEXTWIDTH, QsciScintillaBase::STYLE_LINENUMBER, largest.constData());
    if (load) {
        QVERIFY(text.LoadFile(dir.filePath("big.nc")));
    } else {
        // As a replace over the whole text does in a shown window.
        text.show();
        QVERIFY(QTest::qWaitForWindowExposed(&text));
        const long mask = text.SendScintilla(QsciScintillaBase::SCI_GETMODEVENTMASK);
        // With the mask at 0, the replace below sends no modification notices, so the margin has
        // to widen some other way. QTRY waits for that.
        text.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, 0UL);
        // The target 0-3 is the whole "%\r\n" set above.
        text.SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, 0UL, 3L);
        text.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, uintptr_t(program.size()),
                           program.constData());
        text.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, ulong(mask));
        QTRY_VERIFY(text.marginWidth(0) > needed);
    }
    // The program has lines - 1 CR LF lines plus M30, so the count equals lines.
    QCOMPARE(text.lines(), lines);
    QVERIFY2(text.marginWidth(0) > needed,
             qPrintable(QStringLiteral("%1 px for %2 px").arg(text.marginWidth(0)).arg(needed)));
}

void tst_DocumentText::failedSaveLeavesOldFile()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("prog.nc");
    QVERIFY(writeFile(target, "OLD CONTENT\r\n"));
    DocumentText text;
    // 64 KiB of X, well above the 4096-byte limit set below.
    text.setContent(QByteArray(64 * 1024, 'X'));

    // A file size limit makes the write fail part-way, as a full disk does,
    // and works for root too.
    struct rlimit old {
    };
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    // SIGXFSZ is ignored, so going over the limit makes the write fail with an error instead of
    // ending the process.
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    QString error;
    const bool saved = text.SaveFile(target, &error);
    // The old limit is restored before any check, so a failing check cannot leave the limit in
    // force.
    setrlimit(RLIMIT_FSIZE, &old);

    QVERIFY(!saved);
    QVERIFY(!error.isEmpty());
    QCOMPARE(readAll(target), QByteArray("OLD CONTENT\r\n"));
    // Only prog.nc remains, so the failed save left no other file behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"prog.nc"});

    // A path below a regular file cannot be written at all.
    QVERIFY(!text.SaveFile(target + "/sub.nc", &error));
}

void tst_DocumentText::findSelectsMatch_data()
{
    addColumns<QByteArray, QByteArray, int, int, int>(
        {"text", "needle", "start", "options", "found"});
    QTest::newRow("any case") << QByteArray("g0 X1 G01") << QByteArray("G0") << 0 << 0 << 0;
    // The rows pair 4 with match case, 2 with whole word and 6 with both. With case matched, "g0"
    // at 0 is skipped and "G01" at 6 matches.
    QTest::newRow("match case") << QByteArray("g0 X1 G01") << QByteArray("G0") << 0 << 4 << 6;
    // As a whole word, the "G0" inside "G01" at 0 is skipped and the one at 4 matches.
    QTest::newRow("whole word") << QByteArray("G01 G0 X1") << QByteArray("G0") << 0 << 2 << 4;
    QTest::newRow("whole word and case")
        << QByteArray("g0 G01 G0") << QByteArray("G0") << 0 << 6 << 7;
    // Starting at 1 passes the X1 at 0, so the match is the one at 3.
    QTest::newRow("from start") << QByteArray("X1 X1") << QByteArray("X1") << 1 << 0 << 3;
    QTest::newRow("none") << QByteArray("X1 X1") << QByteArray("Y1") << 0 << 0 << -1;
}

void tst_DocumentText::findSelectsMatch()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, needle);
    QFETCH(int, start);
    QFETCH(int, options);
    QFETCH(int, found);
    DocumentText doc;
    doc.setContent(text);
    // The selection is set to 1 first, so a failed find can be seen leaving it there.
    doc.setSelStart(1);
    QCOMPARE(int(doc.Find(needle, start, options)), found);
    if (found >= 0) {
        QCOMPARE(int(doc.SelStart()), found);
        QCOMPARE(doc.SelLength(), needle.size());
    } else {
        QCOMPARE(int(doc.SelStart()), 1);
        QCOMPARE(int(doc.SelLength()), 0);
    }
}

void tst_DocumentText::replaceAllIsOneUndoStep()
{
    DocumentText doc;
    doc.setContent("X1 X1 X1");
    doc.setSelStart(2);
    // Typing A makes an earlier undo step, so the undo below must stop at the text with A, not go
    // back to the original.
    QTest::keyClicks(&doc, "A");
    const QByteArray before = doc.bytes();
    doc.replaceAllBytes("Y2 Y2 Y2", 6, 2);
    QCOMPARE(doc.bytes(), QByteArray("Y2 Y2 Y2"));
    doc.undo();
    QCOMPARE(doc.bytes(), before);
}

void tst_DocumentText::copyGivesPlainTextAndPasteKeepsIt()
{
    DocumentText doc;
    doc.setContent("N10 G0 X1\r\nN20 (\xe9t\xe9)\r\n");
    doc.selectAll();
    doc.copyPlain();
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    QVERIFY(mime);
    QCOMPARE(mime->text(), QString::fromLatin1("N10 G0 X1\r\nN20 (\xe9t\xe9)\r\n"));
    QVERIFY(!mime->text().contains(QLatin1String("rtf")));

    DocumentText other;
    // The target uses LF, and the pasted CR LF must stay CR LF, not be changed to match.
    other.setContent("%\n");
    other.setSelStart(2);
    other.pastePlain();
    QCOMPARE(other.bytes(), QByteArray("%\nN10 G0 X1\r\nN20 (\xe9t\xe9)\r\n"));
}

void tst_DocumentText::highlightsGcodeWords()
{
    const std::string text = "N10 G01 X-1.5 (cut) F300\r\n%";
    // Filled with '?' so a position the classifier never writes fails every comparison.
    std::string styles(text.size(), '?');
    GcodeStyle::classify(text.data(), text.size(), styles.data());
    auto at = [&](std::size_t i) { return int(styles[i]); };
    QCOMPARE(at(0), int(GcodeStyle::BlockNumber));
    QCOMPARE(at(4), int(GcodeStyle::Code));
    // Offset 9 is the '-' of X-1.5, so the sign is styled with the axis word.
    QCOMPARE(at(9), int(GcodeStyle::Axis));
    // Offset 12 is the last digit of X-1.5.
    QCOMPARE(at(12), int(GcodeStyle::Axis));
    // Offsets 14 and 18 are the parentheses, so the comment style covers them as well as the text
    // between.
    QCOMPARE(at(14), int(GcodeStyle::Comment));
    QCOMPARE(at(18), int(GcodeStyle::Comment));
    QCOMPARE(at(20), int(GcodeStyle::Feed));
    // Offset 3 is the blank after N10.
    QCOMPARE(at(3), int(GcodeStyle::Default));
    QCOMPARE(at(text.size() - 1), int(GcodeStyle::TapeMark));
}

QTEST_MAIN(tst_DocumentText)
#include "tst_documenttext.moc"
