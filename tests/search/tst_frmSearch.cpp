/*
 * Drives the Find dialog with its settings in a temporary file. Each activation reads the stored
 * check boxes and search history back from the file, so choices not confirmed with OK are dropped.
 * OK sets SearchFile, stores the settings and puts the text at the front of the history, and Enter
 * or keypad Enter in the search field do the same to the history. Escape and the close box only
 * hide the dialog and clear SearchFile. findRequest() builds the search from the controls as they
 * stand, and SearchOperations::FindNext takes that request.
 */
#include "BufferTarget.h"
#include "TestTables.h"
#include "search/frmSearch.h"
#include "settings/SettingsCatalogue.h"
#include "settings/clsIniFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace SC = SettingsCatalogue;

class tst_frmSearch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void captions();
    void activationReadsSettings();
    void reactivationDropsUnconfirmedChoices();
    void okKeepsHistoryAndSettings();
    void keysInSearchItem_data();
    void keysInSearchItem();
    void checkBoxGivesFocusBack();
    void closeBoxHides();
    void findNextBeforeFirstShow();
    void requestFromControls();

private:
    // The same file name in one directory shared by all tests; init removes the file before each
    // of them.
    QString iniPath() const { return m_dir.filePath(QStringLiteral("NCORVEX.INI")); }
    void store(const QList<QPair<QString, QString>> &entries);
    void activate(QWidget *w);

    QTemporaryDir m_dir;
};

void tst_frmSearch::init()
{
    QFile::remove(iniPath());
}

// Writes raw key and value pairs through the program's ini class before the dialog is made.
void tst_frmSearch::store(const QList<QPair<QString, QString>> &entries)
{
    clsIniFile ini(iniPath());
    for (const auto &e : entries)
        ini.PutString(e.first, e.second);
}

// Showing alone is not enough: the tests depend on the dialog being the active window, which is
// when it reads the file.
void tst_frmSearch::activate(QWidget *w)
{
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
}

void tst_frmSearch::captions()
{
    frmSearch dialog(nullptr, iniPath());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Find"));
    QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    // No minimise or maximise buttons.
    QVERIFY(!(dialog.windowFlags() & Qt::WindowMinMaxButtonsHint));
    QStringList frames;
    for (const QGroupBox *box : dialog.findChildren<QGroupBox *>())
        frames << box->title();
    QCOMPARE(frames, (QStringList{"Search For:", "Options:"}));
    QCOMPARE(dialog.chkWholeWord->text(), QStringLiteral("Whole Word Only"));
    QCOMPARE(dialog.chkMatchCase->text(), QStringLiteral("Match Case"));
    QCOMPARE(dialog.chkWordWrap->text(), QStringLiteral("Word Wrap"));
    QCOMPARE(dialog.OK->text(), QStringLiteral("OK"));
    QCOMPARE(dialog.Cancel->text(), QStringLiteral("Cancel"));
    QVERIFY(dialog.SearchItem->isEditable());
    // The search field sits inside the first frame.
    QVERIFY(dialog.SearchItem->parentWidget() == dialog.findChildren<QGroupBox *>().first());
    QVERIFY(!dialog.SearchFile);
}

void tst_frmSearch::activationReadsSettings()
{
    // The count is 3, so SearchItem3 is never read.
    store({{"Search Whole Word", "1"},
           {"Search Word Wrap", "0"},
           {"Search Match Case", "1"},
           {"Search Item Size", "3"},
           {"SearchItem0", "G01"},
           {"SearchItem1", "x1"},
           {"SearchItem2", "M30"},
           {"SearchItem3", "not read"}});
    frmSearch dialog(nullptr, iniPath());
    activate(&dialog);
    QVERIFY(dialog.chkWholeWord->isChecked());
    QVERIFY(!dialog.chkWordWrap->isChecked());
    QVERIFY(dialog.chkMatchCase->isChecked());
    QCOMPARE(dialog.SearchItem->count(), 3);
    QCOMPARE(dialog.SearchItem->itemText(1), QStringLiteral("x1"));
    // The first history entry becomes the edit text.
    QCOMPARE(dialog.SearchItem->currentText(), QStringLiteral("G01"));
    // QTRY_VERIFY waits, as the focus moves only after pending events have run.
    QTRY_VERIFY(dialog.SearchItem->hasFocus());
}

void tst_frmSearch::reactivationDropsUnconfirmedChoices()
{
    store({{"Search Word Wrap", "1"}, {"Search Item Size", "1"}, {"SearchItem0", "G01"}});
    frmSearch dialog(nullptr, iniPath());
    activate(&dialog);
    // Both changes are made without OK.
    dialog.chkWordWrap->setChecked(false);
    dialog.SearchItem->setEditText(QStringLiteral("typed"));

    // A second top-level window takes the activation away, so coming back counts as a new
    // activation and the stored values return.
    QWidget other;
    activate(&other);
    activate(&dialog);
    QVERIFY(dialog.chkWordWrap->isChecked());
    QCOMPARE(dialog.SearchItem->currentText(), QStringLiteral("G01"));
}

void tst_frmSearch::okKeepsHistoryAndSettings()
{
    // X1 is typed while already stored as item 1; after OK the file holds X1 then G01, and the
    // count stays 2.
    store({{"Search Item Size", "2"}, {"SearchItem0", "G01"}, {"SearchItem1", "X1"}});
    frmSearch dialog(nullptr, iniPath());
    activate(&dialog);
    dialog.SearchItem->setEditText(QStringLiteral("X1"));
    dialog.chkWordWrap->setChecked(true);
    QTest::mouseClick(dialog.OK, Qt::LeftButton);

    QVERIFY(dialog.SearchFile);
    QVERIFY(dialog.isHidden());
    QCOMPARE(dialog.SearchItem->currentText(), QStringLiteral("X1"));
    clsIniFile ini(iniPath());
    QCOMPARE(SC::readInt(ini, SC::SearchWordWrap), qint16(1));
    // Unchecked boxes are written as 0.
    QCOMPARE(SC::readInt(ini, SC::SearchWholeWord), qint16(0));
    QCOMPARE(SC::readInt(ini, SC::SearchMatchCase), qint16(0));
    QCOMPARE(SC::readInt(ini, SC::SearchItemSize), qint16(2));
    QCOMPARE(SC::readItem(ini, SC::SearchItem, 0), QStringLiteral("X1"));
    QCOMPARE(SC::readItem(ini, SC::SearchItem, 1), QStringLiteral("G01"));
}

void tst_frmSearch::keysInSearchItem_data()
{
    addColumns<int, bool, QStringList>({"key", "searchFile", "history"});
    // Enter confirms, so T5 goes in front of G01.
    QTest::newRow("Enter acts as OK") << int(Qt::Key_Return) << true << QStringList{"T5", "G01"};
    QTest::newRow("keypad Enter acts as OK")
        << int(Qt::Key_Enter) << true << QStringList{"T5", "G01"};
    // Escape hides without confirming, and the history keeps only the stored G01.
    QTest::newRow("Esc acts as Cancel") << int(Qt::Key_Escape) << false << QStringList{"G01"};
}

void tst_frmSearch::keysInSearchItem()
{
    QFETCH(int, key);
    QFETCH(bool, searchFile);
    QFETCH(QStringList, history);

    store({{"Search Item Size", "1"}, {"SearchItem0", "G01"}});
    frmSearch dialog(nullptr, iniPath());
    activate(&dialog);
    // SearchFile starts opposite to the expected value, so the comparison shows that the key set
    // it.
    dialog.SearchFile = !searchFile;
    dialog.SearchItem->setEditText(QStringLiteral("T5"));
    QTest::keyClick(dialog.SearchItem->lineEdit(), Qt::Key(key));
    QCOMPARE(dialog.SearchFile, searchFile);
    QVERIFY(dialog.isHidden());
    QStringList entries;
    for (int i = 0; i < dialog.SearchItem->count(); ++i)
        entries << dialog.SearchItem->itemText(i);
    QCOMPARE(entries, history);
}

void tst_frmSearch::checkBoxGivesFocusBack()
{
    frmSearch dialog(nullptr, iniPath());
    activate(&dialog);
    // Focus is placed on each box before the click; after the toggle it must return to the search
    // field.
    for (QCheckBox *box : {dialog.chkWholeWord, dialog.chkMatchCase, dialog.chkWordWrap}) {
        box->setFocus();
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(box->isChecked());
        QTRY_VERIFY(dialog.SearchItem->hasFocus());
    }
}

void tst_frmSearch::closeBoxHides()
{
    // The QPointer becomes null if closing deleted the dialog, which the check after close() rules
    // out.
    QPointer<frmSearch> dialog = new frmSearch(nullptr, iniPath());
    activate(dialog);
    dialog->SearchFile = true;
    QVERIFY(dialog->close());
    QVERIFY(dialog);
    QVERIFY(dialog->isHidden());
    QVERIFY(!dialog->SearchFile);
    // The dialog has no parent, so the test deletes it.
    delete dialog;
}

// The main window creates the dialog without showing it when Find Next
// comes first: nothing is read from the file until the dialog is shown.
void tst_frmSearch::findNextBeforeFirstShow()
{
    store({{"Search Whole Word", "1"}, {"Search Item Size", "1"}, {"SearchItem0", "G01"}});
    frmSearch dialog(nullptr, iniPath());
    // Whole word is stored as 1, yet the request has no text and options 0.
    const FindRequest request = dialog.findRequest();
    QVERIFY(request.text.isEmpty());
    QCOMPARE(request.options, 0);
    QVERIFY(!request.wordWrap);

    BufferTarget target("G01 X1");
    // Selects offsets 0 to 3, the text G01.
    target.select(0, 3);
    qint32 position = 0;
    // With an empty search text FindNext reports -1 and leaves the selection as it was.
    SearchOperations::FindNext(target, request, position);
    QCOMPARE(position, -1);
    QCOMPARE(target.selected(), QByteArray("G01"));
}

void tst_frmSearch::requestFromControls()
{
    frmSearch dialog(nullptr, iniPath());
    // The request carries the text as Latin-1 bytes, one byte for the accented letter.
    dialog.SearchItem->setEditText(QStringLiteral("f\u00fcr"));
    dialog.chkWholeWord->setChecked(true);
    dialog.chkMatchCase->setChecked(true);
    dialog.chkWordWrap->setChecked(true);
    const FindRequest request = dialog.findRequest();
    QCOMPARE(request.text, QByteArray("f\xfcr"));
    // Whole word 2 plus match case 4.
    QCOMPARE(request.options, 6);
    QVERIFY(request.wordWrap);
}

QTEST_MAIN(tst_frmSearch)
#include "tst_frmSearch.moc"
