/*
 * Tests the search and replace steps of SearchOperations on a BufferTarget, so results are read
 * straight from its text, selection, edit count and HideSelection log. FindInDocument and FindNext
 * are checked for start point and wrapping, and ReplaceInDocument for its next, all and prompted
 * ranges, with a FakeHost scripting the answers to prompted questions. A randomised test holds All
 * Cases, which builds the whole new text at once, to the result of replacing match by match.
 */
#include "BufferTarget.h"
#include "FakeHost.h"
#include "RandomText.h"
#include "TestTables.h"
#include "search/SearchOperations.h"

#include <QRandomGenerator>
#include <QTest>

using namespace SearchOperations;

class tst_SearchOperations : public QObject
{
    Q_OBJECT

private slots:
    void options_data();
    void options();
    void findInDocument_data();
    void findInDocument();
    void findNext_data();
    void findNext();
    void findNextWithEmptyText();
    void replace_data();
    void replace();
    void allCasesMatchesOneByOneReplacing();
    void prompted_data();
    void prompted();
    void searchBytes();
};

void tst_SearchOperations::options_data()
{
    // findOptions is a bit set: whole word adds 2 and match case adds 4, the same values the other
    // tables pass as raw option numbers.
    addColumns<bool, bool, int>({"wholeWord", "matchCase", "expected"});
    QTest::newRow("neither") << false << false << 0;
    QTest::newRow("whole word") << true << false << 2;
    QTest::newRow("match case") << false << true << 4;
    QTest::newRow("both") << true << true << 6;
}

void tst_SearchOperations::options()
{
    QFETCH(bool, wholeWord);
    QFETCH(bool, matchCase);
    QFETCH(int, expected);
    QCOMPARE(findOptions(wholeWord, matchCase), expected);
}

// Rows: the selection before, FindPosition as Edit Find or the previous
// search left it; the result and the selection after.
void tst_SearchOperations::findInDocument_data()
{
    addColumns<QByteArray, int, int, int, QByteArray, int, bool, int, int, int>(
        {"doc", "selStart", "selLength", "findPosition", "text", "options", "wordWrap", "expected",
         "selStartAfter", "selLengthAfter"});

    // Byte offsets in this text: T1 at 4, G01 at 15, X1 at 19, M30 at 27.
    const QByteArray doc("N10 T1 M6\r\nN20 G01 X1\r\nN30 M30\r\n");
    QTest::newRow("below the caret")
        << doc << 4 << 0 << 4 << QByteArray("g01") << 0 << false << 15 << 15 << 3;
    QTest::newRow("only above the caret, no wrap")
        << doc << 20 << 0 << 20 << QByteArray("T1") << 0 << false << -1 << 20 << 0;
    QTest::newRow("only above the caret, wrap")
        << doc << 20 << 0 << 20 << QByteArray("T1") << 0 << true << 4 << 4 << 2;
    QTest::newRow("nowhere, wrap")
        << doc << 20 << 3 << 20 << QByteArray("G02") << 0 << true << -1 << 20 << 3;
    // The search starts at FindPosition itself, not after the selection, so a match already
    // selected at 15 is found again.
    QTest::newRow("selected match found again")
        << doc << 15 << 3 << 15 << QByteArray("G01") << 0 << false << 15 << 15 << 3;
    // Options 6 is whole word plus match case: m30 fails on case and M300 on the word end, leaving
    // M30 at 9.
    QTest::newRow("whole word and match case") << QByteArray("m30 M300 M30") << 0 << 0 << 0
                                               << QByteArray("M30") << 6 << false << 9 << 9 << 3;
    QTest::newRow("position left at -1 searches from the top")
        << doc << 0 << 0 << -1 << QByteArray("N10") << 0 << false << 0 << 0 << 3;
}

void tst_SearchOperations::findInDocument()
{
    QFETCH(QByteArray, doc);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(int, findPosition);
    QFETCH(QByteArray, text);
    QFETCH(int, options);
    QFETCH(bool, wordWrap);
    QFETCH(int, expected);
    QFETCH(int, selStartAfter);
    QFETCH(int, selLengthAfter);

    BufferTarget target(doc);
    target.select(selStart, selLength);
    qint32 position = findPosition;
    FindInDocument(target, {text, options, wordWrap}, position);
    QCOMPARE(position, expected);
    QCOMPARE(target.SelStart(), qsizetype(selStartAfter));
    QCOMPARE(target.SelLength(), qsizetype(selLengthAfter));
    // Finding only moves the selection; the text is never edited.
    QCOMPARE(target.text, doc);
}

void tst_SearchOperations::findNext_data()
{
    addColumns<int, int, bool, int, int>(
        {"selStart", "selLength", "wordWrap", "expected", "selStartAfter"});

    // "X1" at 0, 6 and 12.
    QTest::newRow("moves past the selected match") << 6 << 2 << false << 12 << 12;
    // Find Next searches from the end of the selection: 6 plus length 2 skips the match at 6,
    // while a bare caret at 6 finds it.
    QTest::newRow("from the caret") << 6 << 0 << false << 6 << 6;
    // Without wrap a miss leaves the selection where it was; with wrap the search goes round to
    // the match at 0.
    QTest::newRow("last match, no wrap") << 12 << 2 << false << -1 << 12;
    QTest::newRow("last match, wrap") << 12 << 2 << true << 0 << 0;
}

void tst_SearchOperations::findNext()
{
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(bool, wordWrap);
    QFETCH(int, expected);
    QFETCH(int, selStartAfter);

    BufferTarget target("X1 Y2 X1 Y2 X1 Y2");
    target.select(selStart, selLength);
    qint32 position = 99; // Find Next does not start where the last search left off
    FindNext(target, {"x1", 0, wordWrap}, position);
    QCOMPARE(position, expected);
    QCOMPARE(target.SelStart(), qsizetype(selStartAfter));
}

// Find Next before the Find dialog was ever shown searches with an empty
// text: nothing is found and nothing moves.
void tst_SearchOperations::findNextWithEmptyText()
{
    BufferTarget target("X1 Y2");
    target.select(1, 2);
    qint32 position = 0;
    // A default FindRequest has an empty text.
    FindNext(target, FindRequest{}, position);
    QCOMPARE(position, -1);
    QCOMPARE(target.SelStart(), qsizetype(1));
    QCOMPARE(target.SelLength(), qsizetype(2));
}

void tst_SearchOperations::replace_data()
{
    // Rows named all pass range 2, rows named next pass 1 and 3 is no known range; the caret is
    // set as a zero-length selection and position starts at 7, so the rows show whether it is
    // overwritten.
    addColumns<QByteArray, int, int, QByteArray, QByteArray, int, QByteArray, int, int, int>(
        {"doc", "caret", "range", "text", "replacement", "options", "expected", "findPositionAfter",
         "caretAfter", "edits"});

    const QByteArray x1("X1 Y2 X1 Y2 X1");
    // All Cases replaces from the top whatever the caret, leaves position at -1 and puts the caret
    // after the last inserted text, 14 here, in one edit.
    QTest::newRow("all, match at position 0")
        << x1 << 9 << 2 << QByteArray("x1") << QByteArray("X9") << 0 << QByteArray("X9 Y2 X9 Y2 X9")
        << -1 << 14 << 1;
    QTest::newRow("all, replacement doubles the text")
        << x1 << 0 << 2 << QByteArray("X1") << QByteArray("X1X1") << 0
        << QByteArray("X1X1 Y2 X1X1 Y2 X1X1") << -1 << 20 << 1;
    // Each search continues after the text just inserted, so the X1 inside "(X1" is not replaced
    // again and "X1X1" becomes "(X1(X1".
    QTest::newRow("all, replacement ends in the text")
        << QByteArray("X1X1") << 0 << 2 << QByteArray("X1") << QByteArray("(X1") << 0
        << QByteArray("(X1(X1") << -1 << 6 << 1;
    QTest::newRow("all, same text in another case")
        << QByteArray("abc ABC aBc") << 0 << 2 << QByteArray("abc") << QByteArray("ABC") << 0
        << QByteArray("ABC ABC ABC") << -1 << 11 << 1;
    QTest::newRow("all, whole word leaves longer word")
        << QByteArray("X1 X10 AX1 X1") << 0 << 2 << QByteArray("X1") << QByteArray("X2") << 2
        << QByteArray("X2 X10 AX1 X2") << -1 << 13 << 1;
    // Deleting "G01 " twice leaves the caret at 3, where the second match began once the first
    // four bytes were gone.
    QTest::newRow("all, empty replacement deletes")
        << QByteArray("G01 X1 G01 Y1") << 0 << 2 << QByteArray("G01 ") << QByteArray() << 0
        << QByteArray("X1 Y1") << -1 << 3 << 1;
    // Whole word is judged against the text as already replaced: the second "-" now follows the
    // inserted "a" and is left, while in the next row the inserted blank lets the second "-a"
    // match.
    QTest::newRow("all, whole word after replacement ending in a letter")
        << QByteArray("--") << 0 << 2 << QByteArray("-") << QByteArray("a") << 2 << QByteArray("a-")
        << -1 << 1 << 1;
    QTest::newRow("all, whole word after replacement ending in a blank")
        << QByteArray("-a-a") << 0 << 2 << QByteArray("-a") << QByteArray("- ") << 2
        << QByteArray("- - ") << -1 << 4 << 1;
    QTest::newRow("all, nothing found")
        << x1 << 3 << 2 << QByteArray("Z") << QByteArray("W") << 0 << x1 << -1 << 3 << 0;
    // An empty search text finds nothing, so no edit is made and the caret stays.
    QTest::newRow("all, empty search text")
        << x1 << 3 << 2 << QByteArray() << QByteArray("W") << 0 << x1 << -1 << 3 << 0;
    // Next replaces the first match that starts after the caret: with the caret at 0, 1 or 5 that
    // is the X1 at 6, and position takes 6 while the caret lands after X9 at 8.
    QTest::newRow("next, caret at a match replaces the following one")
        << x1 << 0 << 1 << QByteArray("X1") << QByteArray("X9") << 0 << QByteArray("X1 Y2 X9 Y2 X1")
        << 6 << 8 << 1;
    QTest::newRow("next, caret inside a match")
        << x1 << 1 << 1 << QByteArray("X1") << QByteArray("X9") << 0 << QByteArray("X1 Y2 X9 Y2 X1")
        << 6 << 8 << 1;
    QTest::newRow("next, caret just before a match")
        << x1 << 5 << 1 << QByteArray("X1") << QByteArray("X9") << 0 << QByteArray("X1 Y2 X9 Y2 X1")
        << 6 << 8 << 1;
    QTest::newRow("next, no later match")
        << x1 << 12 << 1 << QByteArray("X1") << QByteArray("X9") << 0 << x1 << -1 << 12 << 0;
    QTest::newRow("next, caret at the end")
        << x1 << 14 << 1 << QByteArray("X1") << QByteArray("X9") << 0 << x1 << -1 << 14 << 0;
    // An unknown range edits nothing and leaves both position and caret as they were.
    QTest::newRow("unknown range does nothing")
        << x1 << 3 << 3 << QByteArray("X1") << QByteArray("X9") << 0 << x1 << 7 << 3 << 0;
}

void tst_SearchOperations::replace()
{
    QFETCH(QByteArray, doc);
    QFETCH(int, caret);
    QFETCH(int, range);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, replacement);
    QFETCH(int, options);
    QFETCH(QByteArray, expected);
    QFETCH(int, findPositionAfter);
    QFETCH(int, caretAfter);
    QFETCH(int, edits);

    FakeHost host;
    BufferTarget target(doc);
    target.setSelStart(caret);
    qint32 position = 7;
    ReplaceInDocument(target, {text, replacement, options, range}, position);
    QCOMPARE(target.text, expected);
    QCOMPARE(position, findPositionAfter);
    QCOMPARE(target.SelStart(), qsizetype(caretAfter));
    QCOMPARE(target.SelLength(), qsizetype(0));
    QCOMPARE(target.edits, edits);
    // Neither the all nor the next range asks any question.
    QVERIFY(host.messages.isEmpty());
}

// All Cases builds the new text in one go; it must give exactly what
// replacing match by match in the document gives, each search continuing
// after the text just inserted.
void tst_SearchOperations::allCasesMatchesOneByOneReplacing()
{
    // Mostly non-word characters, so that matches often touch each other.
    RandomText randomText{QRandomGenerator(1213), QByteArray("aA-- ._\xe9")};
    QRandomGenerator &rng = randomText.rng;
    for (int round = 0; round < 3000; ++round) {
        // Documents of 0 to 39 bytes, texts of 1 to 3 and replacements of 0 to 4, with any of the
        // four option sets; '-' appears twice in the alphabet, so it is drawn more often.
        const QByteArray doc = randomText(rng.bounded(0, 40));
        const QByteArray text = randomText(rng.bounded(1, 4));
        const QByteArray replacement = randomText(rng.bounded(0, 5));
        const int options = 2 * rng.bounded(2) + 4 * rng.bounded(2);

        BufferTarget reference(doc);
        // Reference: find, replace the selection, then search again from just after the
        // replacement, which is the rule All Cases must match.
        for (qsizetype from = 0, pos; (pos = reference.Find(text, from, options)) >= 0;) {
            reference.setSelText(replacement);
            from = pos + replacement.size();
        }

        BufferTarget target(doc);
        qint32 position = 0;
        ReplaceInDocument(target, {text, replacement, options, AllCases}, position);
        if (target.text != reference.text || target.SelStart() != reference.SelStart())
            QFAIL(qPrintable(
                QStringLiteral("\"%1\" -> \"%2\" in \"%3\", options %4: \"%5\", "
                               "one by one \"%6\"")
                    .arg(QString::fromLatin1(text), QString::fromLatin1(replacement),
                         QString::fromLatin1(doc))
                    .arg(options)
                    .arg(QString::fromLatin1(target.text), QString::fromLatin1(reference.text))));
        // The whole replacement is at most one edit, so it undoes in one step; no match means no
        // edit.
        QVERIFY(target.edits <= 1);
    }
}

// Answers: Y yes, N no, C cancel, one letter per question.
void tst_SearchOperations::prompted_data()
{
    addColumns<QByteArray, QByteArray, QByteArray, QString, QByteArray, int, int>(
        {"doc", "text", "replacement", "answers", "expected", "selStartAfter", "selLengthAfter"});

    const QByteArray x1("X1 Y2 X1 Y2 X1");
    // The caret is put at the end and position at 5, yet yes at each question replaces all three
    // matches from the top and leaves the caret after the last X10, at 17.
    QTest::newRow("yes at every question") << x1 << QByteArray("X1") << QByteArray("X10") << "YYY"
                                           << QByteArray("X10 Y2 X10 Y2 X10") << 17 << 0;
    QTest::newRow("no at every question leaves the last match selected")
        << x1 << QByteArray("X1") << QByteArray("X10") << "NNN" << x1 << 12 << 2;
    // Cancel stops with the match it asked about, the X1 at 7, still selected.
    QTest::newRow("cancel at the second match") << x1 << QByteArray("X1") << QByteArray("X10")
                                                << "YC" << QByteArray("X10 Y2 X1 Y2 X1") << 7 << 2;
    QTest::newRow("nothing to replace")
        << x1 << QByteArray("Z9") << QByteArray("X10") << "" << x1 << 14 << 0;
    QTest::newRow("same text in another case ends")
        << QByteArray("abc Abc") << QByteArray("abc") << QByteArray("ABC") << "YY"
        << QByteArray("ABC ABC") << 7 << 0;
    // Each further search starts one byte past the previous match, so it can find text inside a
    // replacement: X1 at 0 becomes X1X1, the X1 at 2 then gives X1X1X1, and the X1 at 4 is the
    // third question, cancelled.
    QTest::newRow("replacement containing the text ends at cancel")
        << QByteArray("X1") << QByteArray("X1") << QByteArray("X1X1") << "YYC"
        << QByteArray("X1X1X1") << 4 << 2;
}

void tst_SearchOperations::prompted()
{
    QFETCH(QByteArray, doc);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, replacement);
    QFETCH(QString, answers);
    QFETCH(QByteArray, expected);
    QFETCH(int, selStartAfter);
    QFETCH(int, selLengthAfter);

    FakeHost host;
    for (QChar a : answers)
        host.answer(a == 'Y' ? MsgAnswer::Yes : a == 'N' ? MsgAnswer::No : MsgAnswer::Cancel);
    BufferTarget target(doc);
    target.setSelStart(doc.size());
    qint32 position = 5;
    ReplaceInDocument(target, {text, replacement, 0, Prompted}, position);

    QCOMPARE(target.text, expected);
    QCOMPARE(target.SelStart(), qsizetype(selStartAfter));
    QCOMPARE(target.SelLength(), qsizetype(selLengthAfter));
    QCOMPARE(host.messages.size(), answers.size());
    // unscripted stays 0: no question is asked beyond the answers queued above.
    QCOMPARE(host.unscripted, 0);
    for (const FakeHost::Message &m : host.messages) {
        QCOMPARE(m.text, QStringLiteral("Do you want to replace this selection?"));
        QCOMPARE(m.icon, MsgIcon::Question);
        QCOMPARE(m.buttons, MsgButtons::YesNoCancel);
        QCOMPARE(m.title, QStringLiteral("NCOrvex"));
    }
    // When any question is asked, the selection is shown for the questions and hidden again
    // afterwards, exactly the writes false then true; with no question it is never touched.
    const QList<bool> hides = answers.isEmpty() ? QList<bool>() : QList<bool>{false, true};
    QCOMPARE(target.hideSelection, hides);
}

void tst_SearchOperations::searchBytes()
{
    // searchBytes turns the dialog text into Latin-1 bytes, ü becoming the single byte 0xFC.
    QCOMPARE(SearchOperations::searchBytes(QStringLiteral("f\u00fcr")), QByteArray("f\xfcr"));
    // A Euro sign cannot be in a Latin-1 document; it must not find '?'.
    BufferTarget target("why? 5\u20ac");
    // A character Latin-1 lacks gives an empty needle, and an empty needle finds nothing, so the
    // '?' in the text is never matched.
    QVERIFY(SearchOperations::searchBytes(QStringLiteral("5\u20ac")).isEmpty());
    QCOMPARE(target.Find(SearchOperations::searchBytes(QStringLiteral("5\u20ac")), 0, 0),
             qsizetype(-1));
}

QTEST_GUILESS_MAIN(tst_SearchOperations)
#include "tst_SearchOperations.moc"
