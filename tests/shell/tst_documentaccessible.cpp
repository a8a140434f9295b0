/*
 * Checks the accessibility interface that DocumentText gives QAccessible, against byte offsets in
 * kProgram. init creates a fresh document holding that program and cleanup deletes it, so each
 * test starts from the same 26 bytes. Each byte comes back as the code point of the same value, so
 * offsets and character counts equal byte counts. Caret, selection and edits are checked both
 * ways, from the control to the interface and back. Edit notices are caught by forcing
 * accessibility on and installing a recording update handler for one test only.
 */
#include "ForceAccessibility.h"
#include "shell/DocumentAccessible.h"
#include "shell/DocumentText.h"

#include <QAccessible>
#include <QTest>

// What a screen reader gets from the document control: offsets are byte
// positions, also past bytes 128-255.
class tst_DocumentAccessible : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void controlAnswersThroughItsOwnInterface();
    void textBetweenOffsets_data();
    void textBetweenOffsets();
    void piecesAroundAnOffset_data();
    void piecesAroundAnOffset();
    void caretAndSelectionBothWays();
    void geometryMatchesOffsets();
    void editsKeepEveryByte();
    void editsAreAnnouncedAtTheirOffsets();

private:
    // Returns null when the document has no accessible interface, so each caller QVERIFYs the
    // pointer before use.
    QAccessibleTextInterface *textInterface() const;

    // Owned by the test: created in init, then deleted and reset to null in cleanup.
    DocumentText *m_doc = nullptr;
};

namespace
{

// Three lines: a comment in French, two bytes above 127, a last line
// without a line end. Offsets: line 1 is 0-15, line 2 16-22, line 3 23-25.
const QByteArray kProgram("N10 X1.5 (\xe9t\xe9)\r\n"
                          "\xff\x80 G1\r\n"
                          "M30");

} // namespace

void tst_DocumentAccessible::init()
{
    m_doc = new DocumentText;
    m_doc->setContent(kProgram);
}

void tst_DocumentAccessible::cleanup()
{
    delete m_doc;
    m_doc = nullptr;
}

QAccessibleTextInterface *tst_DocumentAccessible::textInterface() const
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(m_doc);
    return iface ? iface->textInterface() : nullptr;
}

void tst_DocumentAccessible::controlAnswersThroughItsOwnInterface()
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(m_doc);
    // The cast succeeds only if the interface handed out for the document is a DocumentAccessible,
    // not some other widget interface.
    QVERIFY(dynamic_cast<DocumentAccessible *>(iface));
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QVERIFY(iface->state().multiLine);
    QVERIFY(iface->state().editable);
    QVERIFY(iface->editableTextInterface());
    // The count is 26, the byte size of kProgram: 16 + 7 + 3, with each byte above 127 counted
    // once.
    QCOMPARE(iface->textInterface()->characterCount(), int(kProgram.size()));

    // The same interface object must now report readOnly and drop editable, so the test expects
    // its state to follow the control after the query.
    m_doc->setReadOnly(true);
    QVERIFY(iface->state().readOnly);
    QVERIFY(!iface->state().editable);
}

void tst_DocumentAccessible::textBetweenOffsets_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("text");
    QTest::newRow("first line with its line end")
        << 0 << 16 << QString::fromLatin1(kProgram.left(16));
    QTest::newRow("accented word") << 10 << 13 << QStringLiteral(u"\u00e9t\u00e9");
    QTest::newRow("bytes 255 and 128") << 16 << 18 << QStringLiteral(u"\u00ff\u0080");
    // An end of -1 runs to the document end, so 23 to -1 gives the last line.
    QTest::newRow("-1 is the end") << 23 << -1 << QStringLiteral("M30");
    QTest::newRow("beyond the end is cut") << 21 << 1000 << QStringLiteral("\r\nM30");
    QTest::newRow("empty") << 5 << 5 << QString();
}

void tst_DocumentAccessible::textBetweenOffsets()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, text);
    QAccessibleTextInterface *iface = textInterface();
    QVERIFY(iface);
    QCOMPARE(iface->text(start, end), text);
}

void tst_DocumentAccessible::piecesAroundAnOffset_data()
{
    QTest::addColumn<int>("boundary");
    QTest::addColumn<QString>("where"); // at, before or after
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start"); // -1 for none
    QTest::addColumn<int>("end");

    const int chr = QAccessible::CharBoundary, word = QAccessible::WordBoundary,
              line = QAccessible::LineBoundary;
    const QString line1 = QString::fromLatin1(kProgram.left(16));
    const QString line2 = QString::fromLatin1(kProgram.mid(16, 7));
    QTest::newRow("char at 255") << chr << "at" << 16 << QStringLiteral(u"\u00ff") << 16 << 17;
    QTest::newRow("char after 255")
        << chr << "after" << 16 << QStringLiteral(u"\u0080") << 17 << 18;
    QTest::newRow("char before 128")
        << chr << "before" << 17 << QStringLiteral(u"\u00ff") << 16 << 17;
    QTest::newRow("char before the end") << chr << "before" << 26 << "0" << 25 << 26;
    // At the end offset there is no character, so both bounds come back as -1.
    QTest::newRow("no char at the end") << chr << "at" << 26 << QString() << -1 << -1;
    QTest::newRow("no char before the start") << chr << "before" << 0 << QString() << -1 << -1;
    QTest::newRow("word of accented letters")
        << word << "at" << 11 << QStringLiteral(u"\u00e9t\u00e9") << 10 << 13;
    // The '(' at 9 is returned alone, not joined to the accented word after it.
    QTest::newRow("sign is a piece of its own") << word << "at" << 9 << "(" << 9 << 10;
    QTest::newRow("blank") << word << "at" << 3 << " " << 3 << 4;
    // Offset 11 lies inside the word 10-13, and the piece before that word is the '(' at 9.
    QTest::newRow("word before a word") << word << "before" << 11 << "(" << 9 << 10;
    QTest::newRow("word after a word") << word << "after" << 11 << ")" << 13 << 14;
    // At the end offset a word request still returns the last word, 23-26, while a char request
    // returns nothing.
    QTest::newRow("word at the end") << word << "at" << 26 << "M30" << 23 << 26;
    QTest::newRow("line after 255") << line << "at" << 18 << line2 << 16 << 23;
    QTest::newRow("line before") << line << "before" << 18 << line1 << 0 << 16;
    QTest::newRow("line after") << line << "after" << 18 << "M30" << 23 << 26;
    QTest::newRow("last line at the end") << line << "at" << 26 << "M30" << 23 << 26;
    // Offset 24 is on the last line, so there is no line after it.
    QTest::newRow("no line after the last") << line << "after" << 24 << QString() << -1 << -1;
    // 27 is one past the end offset 26, so nothing comes back.
    QTest::newRow("offset past the end") << line << "at" << 27 << QString() << -1 << -1;
}

void tst_DocumentAccessible::piecesAroundAnOffset()
{
    QFETCH(int, boundary);
    QFETCH(QString, where);
    QFETCH(int, offset);
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, end);
    QAccessibleTextInterface *iface = textInterface();
    QVERIFY(iface);
    const auto type = static_cast<QAccessible::TextBoundaryType>(boundary);
    // Starting at -2 makes a call that leaves the bounds untouched fail against both real offsets
    // and the -1 for none.
    int s = -2, e = -2;
    const QString got = where == "at"       ? iface->textAtOffset(offset, type, &s, &e)
                        : where == "before" ? iface->textBeforeOffset(offset, type, &s, &e)
                                            : iface->textAfterOffset(offset, type, &s, &e);
    QCOMPARE(got, text);
    QCOMPARE(s, start);
    QCOMPARE(e, end);
}

void tst_DocumentAccessible::caretAndSelectionBothWays()
{
    QAccessibleTextInterface *iface = textInterface();
    QVERIFY(iface);
    int start = -1, end = -1;

    // What the control shows, the interface tells.
    m_doc->setSelStart(18);
    QCOMPARE(iface->cursorPosition(), 18);
    QCOMPARE(iface->selectionCount(), 0);
    // The anchor goes to 10 and the caret to 13, so the caret reported is the selection's end.
    m_doc->SendScintilla(QsciScintillaBase::SCI_SETSEL, 10UL, 13L);
    QCOMPARE(iface->selectionCount(), 1);
    iface->selection(0, &start, &end);
    QCOMPARE(start, 10);
    QCOMPARE(end, 13);
    QCOMPARE(iface->cursorPosition(), 13);

    // What the tool asks for, the control does.
    iface->setSelection(0, 16, 18);
    // Selecting 16-18 through the interface covers exactly the two high bytes, and the caret lands
    // on the end, 18.
    QCOMPARE(m_doc->SelStart(), qsizetype(16));
    QCOMPARE(m_doc->SelBytes(), QByteArray("\xff\x80"));
    QCOMPARE(iface->cursorPosition(), 18);
    iface->removeSelection(0);
    // Removing the selection keeps the caret where the selection ended.
    QCOMPARE(m_doc->SelLength(), qsizetype(0));
    QCOMPARE(m_doc->SelStart(), qsizetype(18));
    iface->setCursorPosition(24);
    QCOMPARE(m_doc->SelStart(), qsizetype(24));
    // 1000 is clamped to the document length, 26.
    iface->setCursorPosition(1000);
    QCOMPARE(m_doc->SelStart(), qsizetype(kProgram.size()));
}

void tst_DocumentAccessible::geometryMatchesOffsets()
{
    m_doc->resize(400, 200);
    // Shown and exposed first, so each character has a place on screen to measure.
    m_doc->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_doc));
    QAccessibleTextInterface *iface = textInterface();
    QVERIFY(iface);
    // One offset on each line, including one inside the accented word and the byte 128 at 17. Each
    // rectangle's centre must map back to its own offset.
    for (int offset : {0, 11, 17, 24}) {
        const QRect rect = iface->characterRect(offset);
        QVERIFY2(rect.width() > 0 && rect.height() > 0, qPrintable(QString::number(offset)));
        QCOMPARE(iface->offsetAtPoint(rect.center()), offset);
    }
}

void tst_DocumentAccessible::editsKeepEveryByte()
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(m_doc);
    QAccessibleEditableTextInterface *edit = iface->editableTextInterface();
    QVERIFY(edit);
    // M30 (23-26) becomes six characters, and the last one, U+20AC, is above 255.
    edit->replaceText(23, 26, QStringLiteral(u"M02 \u00e9\u20ac"));
    edit->insertText(16, QString(QChar(0)));
    edit->deleteText(0, 4);
    // A character the document cannot hold becomes '?', as when pasted.
    QCOMPARE(m_doc->bytes(), QByteArray("X1.5 (\xe9t\xe9)\r\n\0\xff\x80 G1\r\nM02 \xe9?", 26));

    m_doc->setReadOnly(true);
    // On a read-only document the delete is refused, so the size stays 26.
    edit->deleteText(0, 4);
    QCOMPARE(m_doc->bytes().size(), 26);
}

// The control's own insert and delete notices are masked (they counted the
// offset from the start of the document on every keystroke); each edit is
// still announced, at its byte position, when the key that made it returns.
void tst_DocumentAccessible::editsAreAnnouncedAtTheirOffsets()
{
    QVERIFY(forceAccessibility(true));
    // The previous handler is kept so it can be restored. heardEdit records each notice as sign,
    // byte offset and text.
    const auto previous = QAccessible::installUpdateHandler(heardEdit);
    heardEdits().clear();
    m_doc->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_doc));
    int changes = 0;
    connect(m_doc, &DocumentText::Change, this, [&changes] { ++changes; });

    // The caret goes after the two high bytes.
    m_doc->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 18UL); // after "\xff\x80"
    QTest::keyClicks(m_doc, "Z");
    QTest::keyClick(m_doc, Qt::Key_Backspace);
    QTest::keyClick(m_doc, Qt::Key_Backspace);
    QCOMPARE(changes, 3); // each as its key returned
    // The two deletes are one step back: both inserted again, in one notice.
    m_doc->undo();
    QCOMPARE(changes, 4);
    const QString x80(QChar(0x80));
    // Traced: Z typed at 18, the first backspace removes it, and the second removes byte 128 at
    // 17. The undo puts back byte 128 at 17, then Z at 18.
    QCOMPARE(heardEdits(), (QStringList{"+18 Z", "-18 Z", "-17 " + x80, "+17 " + x80, "+18 Z"}));
    // The net result is one Z inserted at 18.
    QCOMPARE(m_doc->bytes(), QByteArray(kProgram).insert(18, 'Z'));

    // An edit made by a direct call is announced on the next pass.
    m_doc->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, 0UL, "N5 ");
    // QTRY because a direct call is only announced on a later pass of the event loop.
    QTRY_COMPARE(changes, 5);
    QCOMPARE(heardEdits().last(), QStringLiteral("+0 N5 "));

    // The previous handler is restored and accessibility forcing is turned off, so later tests run
    // as before.
    QAccessible::installUpdateHandler(previous);
    forceAccessibility(false);
}

QTEST_MAIN(tst_DocumentAccessible)
#include "tst_documentaccessible.moc"
