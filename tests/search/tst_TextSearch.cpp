/*
 * Checks TextSearch's byte search against fixed cases and against a plain reference scan. find()
 * takes a haystack, a needle, a start and option bits (2 for whole word, 4 for match case, as the
 * rows show) and returns the offset of the match or -1. isWordChar decides where whole words end,
 * and Searcher::next lets the caller name the byte that counts as lying before the start. The
 * random test builds its slow scan on the same foldCase and isWordChar, so it checks the skipping
 * logic rather than those two helpers.
 */
#include "RandomText.h"
#include "TestTables.h"
#include "search/TextSearch.h"

#include <QRandomGenerator>
#include <QTest>

using TextSearch::MatchCase;
using TextSearch::WholeWord;

class tst_TextSearch : public QObject
{
    Q_OBJECT

private slots:
    void find_data();
    void find();
    void wordChars_data();
    void wordChars();
    void agreesWithPlainScan();
    void replacedTextBeforeStart();
};

void tst_TextSearch::find_data()
{
    // Columns are filled row by row in this order; options holds the flag bits, and expected is
    // the offset of the first match at or after start, or -1.
    addColumns<QByteArray, QByteArray, int, int, int>(
        {"haystack", "needle", "start", "options", "expected"});

    // clang-format off
    QTest::newRow("ignore case") << QByteArray("N10 g01 X5") << QByteArray("G01") << 0 << 0 << 4;
    QTest::newRow("match case skips other case") << QByteArray("g01 G01") << QByteArray("G01") << 0 << 4 << 4;
    QTest::newRow("Latin-1 letters fold") << QByteArray("(F\xdcR)") << QByteArray("f\xfcr") << 0 << 0 << 1;
    QTest::newRow("Latin-1 letters with match case") << QByteArray("(F\xdcR f\xfcr)") << QByteArray("f\xfcr") << 0 << 4 << 5;
    QTest::newRow("sharp s has no partner") << QByteArray("\xdf") << QByteArray("\xff") << 0 << 0 << -1;
    QTest::newRow("times sign is not a letter") << QByteArray("\xd7") << QByteArray("\xf7") << 0 << 0 << -1;
    QTest::newRow("from start") << QByteArray("X1 X1") << QByteArray("X1") << 1 << 0 << 3;
    QTest::newRow("match at start") << QByteArray("X1 X1") << QByteArray("X1") << 3 << 0 << 3;
    // A negative start is treated as the top of the text, so the match at offset 0 is found.
    QTest::newRow("negative start from top") << QByteArray("X1") << QByteArray("X1") << -1 << 0 << 0;
    QTest::newRow("start past end") << QByteArray("X1") << QByteArray("X1") << 5 << 0 << -1;
    QTest::newRow("needle longer than rest") << QByteArray("X1") << QByteArray("X12") << 0 << 0 << -1;
    // An empty needle never matches, not even at offset 0.
    QTest::newRow("empty needle") << QByteArray("X1") << QByteArray() << 0 << 0 << -1;
    // The explicit size keeps the bytes after each NUL; without it the array would end at the
    // first one.
    QTest::newRow("NUL and high bytes") << QByteArray("a\0b\xff\0c", 6) << QByteArray("\xff\0c", 3) << 0 << 4 << 3;
    QTest::newRow("last byte of text") << QByteArray("ABC") << QByteArray("c") << 0 << 0 << 2;
    QTest::newRow("whole word inside longer word") << QByteArray("X10 X1") << QByteArray("X1") << 0 << 2 << 4;
    QTest::newRow("whole word at both ends") << QByteArray("X1") << QByteArray("X1") << 0 << 2 << 0;
    // The underscore counts as a word character, so both occurrences have a word neighbour and
    // nothing matches.
    QTest::newRow("whole word after underscore") << QByteArray("_X1 X1_") << QByteArray("X1") << 0 << 2 << -1;
    // From 1 the G0 at offset 0 is passed over; the one at 3 is followed by the digit 1, which is
    // a word character.
    QTest::newRow("whole word before digit") << QByteArray("G0 G01") << QByteArray("G0") << 1 << 2 << -1;
    // The byte after the first f is a word character, so only the f at offset 4 stands alone.
    QTest::newRow("whole word next to accented letter") << QByteArray("f\xfcr f") << QByteArray("f") << 0 << 2 << 4;
    QTest::newRow("whole word next to punctuation") << QByteArray("(X1)") << QByteArray("x1") << 0 << 2 << 1;
    QTest::newRow("whole word, match case") << QByteArray("x1 X1x X1") << QByteArray("X1") << 0 << 6 << 7;
    // Ignoring case, "aB" at offset 2000 equals "Ab"; the 2000 b bytes before it are all
    // candidates that fail.
    QTest::newRow("rare byte everywhere") << QByteArray(2000, 'b') + "aB" << QByteArray("Ab") << 0 << 0 << 2000;
    // With match case the "aB" at 2000 fails on the B, so the first exact "ab" starts at 2002.
    QTest::newRow("rare byte everywhere, match case") << QByteArray(2000, 'b') + "aBab" << QByteArray("ab") << 0 << 4 << 2002;
    // The search looks ahead in growing stretches (256, then 512 bytes) for
    // the needle's rarest byte; matches right at a stretch's end.
    QTest::newRow("match after a stretch without it") << QByteArray(256, 'x') + "ab" << QByteArray("ab") << 0 << 0 << 256;
    // 768 is 256 plus 512, so the match sits just past the second stretch, and it differs in case
    // from the needle.
    QTest::newRow("match after two stretches, other case") << QByteArray(768, 'x') + "Ab" << QByteArray("aB") << 0 << 0 << 768;
    // After 33 near misses it goes on byte by byte, from the next position.
    QTest::newRow("match where the method changes") << QByteArray(34, 'b') + "1" << QByteArray("b1") << 0 << 0 << 33;
    // The A before offset 1 lies outside the searched range but still borders the match, so X1 is
    // not a whole word.
    QTest::newRow("whole word judged on the text, not the start") << QByteArray("AX1") << QByteArray("X1") << 1 << 2 << -1;
    // clang-format on
}

void tst_TextSearch::find()
{
    QFETCH(QByteArray, haystack);
    QFETCH(QByteArray, needle);
    QFETCH(int, start);
    QFETCH(int, options);
    QFETCH(int, expected);
    // The cast gives both sides the type find() returns, as QCOMPARE requires.
    QCOMPARE(TextSearch::find(haystack, needle, start, options), qsizetype(expected));
}

void tst_TextSearch::wordChars_data()
{
    QTest::addColumn<int>("c");
    QTest::addColumn<bool>("word");
    QTest::newRow("letter") << int('q') << true;
    QTest::newRow("digit") << int('7') << true;
    QTest::newRow("underscore") << int('_') << true;
    QTest::newRow("dot") << int('.') << false;
    QTest::newRow("blank") << int(' ') << false;
    QTest::newRow("NUL") << 0 << false;
    QTest::newRow("A grave") << 0xC0 << true;
    QTest::newRow("y diaeresis") << 0xFF << true;
    QTest::newRow("times sign") << 0xD7 << false;
    QTest::newRow("division sign") << 0xF7 << false;
    QTest::newRow("degree sign") << 0xB0 << false;
}

void tst_TextSearch::wordChars()
{
    QFETCH(int, c);
    QFETCH(bool, word);
    // Going through unsigned char passes values 128 to 255 as themselves rather than as negative
    // chars.
    QCOMPARE(TextSearch::isWordChar(static_cast<unsigned char>(c)), word);
}

// The skip table is where a fast search goes wrong; compare it with a
// byte-by-byte scan over texts full of near misses.
void tst_TextSearch::agreesWithPlainScan()
{
    // A fixed seed draws the same texts on every run; the nine-byte alphabet, with its size given,
    // makes matches and near misses frequent.
    RandomText randomText{QRandomGenerator(20261213), QByteArray("aAbB_ \xe4\xc4\x31", 9)};
    QRandomGenerator &rng = randomText.rng;
    // Reference search: it tries every offset from start, compares byte by byte under the same
    // case rule, then checks the bytes on either side of a match for whole words.
    auto plain = [](const QByteArray &h, const QByteArray &n, qsizetype start, int options) {
        auto same = [&](char x, char y) {
            const auto a = static_cast<unsigned char>(x), b = static_cast<unsigned char>(y);
            return (options & MatchCase) ? a == b
                                         : TextSearch::foldCase(a) == TextSearch::foldCase(b);
        };
        // The bound keeps p + i inside the haystack for every i below the needle's size.
        for (qsizetype p = start; p + n.size() <= h.size(); ++p) {
            qsizetype i = 0;
            while (i < n.size() && same(h[p + i], n[i]))
                ++i;
            if (i < n.size())
                continue;
            if (options & WholeWord) {
                if (p > 0 && TextSearch::isWordChar(static_cast<unsigned char>(h[p - 1])))
                    continue;
                const qsizetype e = p + n.size();
                if (e < h.size() && TextSearch::isWordChar(static_cast<unsigned char>(h[e])))
                    continue;
            }
            return p;
        }
        return qsizetype(-1);
    };
    // Three thousand rounds; one in ten draws a haystack of 200 to 599 bytes, the rest 1 to 59.
    for (int round = 0; round < 3000; ++round) {
        // Long texts now and then, where a byte of the needle is common
        // enough to make the search change its method half-way.
        const QByteArray haystack =
            randomText(round % 10 ? rng.bounded(1, 60) : rng.bounded(200, 600));
        // Needles are 1 to 4 bytes long, so the empty needle, for which the scan above would
        // report start, is never drawn.
        const QByteArray needle = randomText(rng.bounded(1, 5));
        // Each of the two bits is drawn on its own, giving options 0, 2, 4 or 6.
        const int options = 2 * rng.bounded(2) + 4 * rng.bounded(2);
        // start runs from 0 up to the haystack's size, the last being a search from just past the
        // end.
        const qsizetype start = rng.bounded(int(haystack.size()) + 1);
        const qsizetype expected = plain(haystack, needle, start, options);
        if (TextSearch::find(haystack, needle, start, options) != expected)
            QFAIL(qPrintable(QStringLiteral("\"%1\" in \"%2\" from %3, options %4")
                                 .arg(QString::fromLatin1(needle), QString::fromLatin1(haystack))
                                 .arg(start)
                                 .arg(options)));
    }
}

void tst_TextSearch::replacedTextBeforeStart()
{
    // The searcher is built once and reused, and the third argument of next() is the byte taken to
    // precede the start. For "AX1" a blank given there lets X1 at offset 1 stand as a whole word
    // despite the text's own A.
    const TextSearch::Searcher searcher("X1", WholeWord);
    // "AX1": the 'A' before the start is replaced text ending in a blank.
    QCOMPARE(searcher.next("AX1", 1, ' '), qsizetype(1));
    // Here the given A borders the match, so it is rejected although the text holds a blank at
    // offset 0.
    QCOMPARE(searcher.next(" X1", 1, 'A'), qsizetype(-1));
    // NoChar means nothing precedes the start, as at the top of a text.
    QCOMPARE(searcher.next("X1", 0, TextSearch::Searcher::NoChar), qsizetype(0));
    // Only a match right at the start sees the stand-in character.
    QCOMPARE(searcher.next("A X1", 1, 'B'), qsizetype(2));
}

QTEST_GUILESS_MAIN(tst_TextSearch)
#include "tst_TextSearch.moc"
