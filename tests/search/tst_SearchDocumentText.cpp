/*
 * Runs find and replace against the real DocumentText control rather than a buffer, checking what
 * only the control shows: undo steps, change notifications to the owning window and selection
 * hiding. Each test fills a control, runs SearchOperations::ReplaceInDocument with a FakeHost for
 * any questions, then reads the bytes, selection and flags back.
 */
#include "FakeHost.h"
#include "search/SearchOperations.h"
#include "search/TextSearch.h"
#include "shell/DocumentText.h"
#include "shell/frmDocument.h"

#include <QSignalSpy>
#include <QTest>

// Find and replace on the real document control.
class tst_SearchDocumentText : public QObject
{
    Q_OBJECT

private slots:
    void allCasesIsOneUndoStep();
    void allCasesMarksTheDocumentChanged();
    void promptedNoEverywhereKeepsLastMatch();
};

void tst_SearchDocumentText::allCasesIsOneUndoStep()
{
    // 30 bytes with an explicit length, so the NUL and the 0xE9 byte stay in; whole-word "x1"
    // matches the X1 just before the NUL but not X10.
    const QByteArray original("N10 X1 Y1\r\nN20 X1\0\xe9\r\nN30 X10\r\n", 30);
    DocumentText doc;
    doc.setContent(original);
    FakeHost host;
    qint32 position = 0;
    SearchOperations::ReplaceInDocument(doc, {"x1", "X1X1", TextSearch::WholeWord, 2}, position);

    QCOMPARE(doc.bytes(), QByteArray("N10 X1X1 Y1\r\nN20 X1X1\0\xe9\r\nN30 X10\r\n", 34));
    QCOMPARE(position, -1);
    // 21 is the end of the second replacement: its match at 15 moves to 17 once the first one
    // grows the text by two, plus its four bytes.
    QCOMPARE(doc.SelStart(), qsizetype(21));
    QCOMPARE(doc.SelLength(), qsizetype(0));
    doc.undo();
    QCOMPARE(doc.bytes(), original);
    QVERIFY(!doc.isUndoAvailable());
}

void tst_SearchDocumentText::allCasesMarksTheDocumentChanged()
{
    // All Cases changes the text without the control's per-change
    // notifications; the window must still learn of it, and of later edits.
    frmDocument window(nullptr);
    DocumentText &doc = *window.rtfText;
    doc.setContent("X1 Y1\r\nX1\r\n");
    window.Tag = QStringLiteral("Saved");
    QSignalSpy changes(&doc, &DocumentText::Change);
    FakeHost host;
    qint32 position = 0;
    SearchOperations::ReplaceInDocument(doc, {"X1", "X2", 0, 2}, position);
    QCOMPARE(doc.bytes(), QByteArray("X2 Y1\r\nX2\r\n"));
    QCOMPARE(window.Tag, QStringLiteral("Changed"));
    // Exactly one Change for the whole replacement, not one per match.
    QCOMPARE(changes.count(), 1);
    QVERIFY(doc.isModified());

    window.Tag = QStringLiteral("Saved");
    doc.undo();
    QCOMPARE(doc.bytes(), QByteArray("X1 Y1\r\nX1\r\n"));
    QCOMPARE(window.Tag, QStringLiteral("Changed"));
    window.Tag = QStringLiteral("Saved");
    doc.setSelText("N");
    QCOMPARE(window.Tag, QStringLiteral("Changed"));
}

void tst_SearchDocumentText::promptedNoEverywhereKeepsLastMatch()
{
    DocumentText doc;
    doc.setContent("X1 Y2 X1 Y2 X1");
    FakeHost host;
    host.answer(MsgAnswer::No);
    host.answer(MsgAnswer::No);
    host.answer(MsgAnswer::No);
    qint32 position = 0;
    SearchOperations::ReplaceInDocument(doc, {"X1", "Z", 0, 0}, position);
    QCOMPARE(host.messages.size(), 3);
    QCOMPARE(doc.bytes(), QByteArray("X1 Y2 X1 Y2 X1"));
    // After three No answers the last match, at 12, stays selected and the selection is left
    // hidden.
    QCOMPARE(doc.SelStart(), qsizetype(12));
    QCOMPARE(doc.SelLength(), qsizetype(2));
    QVERIFY(doc.hideSelection());
}

QTEST_MAIN(tst_SearchDocumentText)
#include "tst_SearchDocumentText.moc"
