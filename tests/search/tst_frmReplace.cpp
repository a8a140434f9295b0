/*
 * Drives the Replace dialog against a settings file in a temporary directory, reading its controls
 * and fields directly. LoadStoredSettings fills the check boxes, range buttons and both history
 * combos from a clsIniFile. Clicking OK sets ReplaceFile, hides the dialog and writes the
 * settings, and replaceRequest() reports the confirmed text, replacement, options and range. init
 * removes the file before every test, so each test starts without stored settings unless it calls
 * store().
 */
#include "TestTables.h"
#include "search/frmReplace.h"
#include "settings/SettingsCatalogue.h"
#include "settings/clsIniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

namespace SC = SettingsCatalogue;
using Entries = QList<QPair<QString, QString>>;

class tst_frmReplace : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void captions();
    void loadStoredSettings_data();
    void loadStoredSettings();
    void rangeButtons();
    void okKeepsHistoriesAndSettings();
    void escapeFromAnyControl();
    void enterDoesNotTouchTheHistory();

private:
    // Every test uses the same file name in the one directory kept for the whole run.
    QString iniPath() const { return m_dir.filePath(QStringLiteral("NCORVEX.INI")); }
    void store(const Entries &entries);
    static QStringList entries(const QComboBox *combo);

    // Created with the test object, so all tests share it; only the file inside is reset.
    QTemporaryDir m_dir;
};

void tst_frmReplace::init()
{
    // Runs before each test slot.
    QFile::remove(iniPath());
}

// Writes each pair through the program's own ini class, so the dialog reads the keys in the format
// it expects.
void tst_frmReplace::store(const Entries &entries)
{
    clsIniFile ini(iniPath());
    for (const auto &e : entries)
        ini.PutString(e.first, e.second);
}

// Lists a combo's entries in order, so that histories can be compared as plain string lists.
QStringList tst_frmReplace::entries(const QComboBox *combo)
{
    QStringList list;
    for (int i = 0; i < combo->count(); ++i)
        list << combo->itemText(i);
    return list;
}

void tst_frmReplace::captions()
{
    frmReplace dialog(nullptr, iniPath());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Replace"));
    QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    QStringList frames;
    for (const QGroupBox *box : dialog.findChildren<QGroupBox *>())
        frames << box->title();
    // The frames are compared in the order the dialog holds them.
    QCOMPARE(frames, (QStringList{"Search For:", "Replace With:", "Options:", "Range:"}));
    QCOMPARE(dialog.chkWholeWord->text(), QStringLiteral("Whole Word Only"));
    QCOMPARE(dialog.chkMatchCase->text(), QStringLiteral("Match Case"));
    QCOMPARE(dialog.chkRange[0]->text(), QStringLiteral("Prompted"));
    QCOMPARE(dialog.chkRange[1]->text(), QStringLiteral("Next Case"));
    QCOMPARE(dialog.chkRange[2]->text(), QStringLiteral("All Cases"));
    QCOMPARE(dialog.OK->text(), QStringLiteral("OK"));
    QCOMPARE(dialog.Cancel->text(), QStringLiteral("Cancel"));
    // Without stored settings the first range button is chosen, ReplaceRange is 0 and no replace
    // has been confirmed.
    QVERIFY(dialog.chkRange[0]->isChecked());
    QCOMPARE(dialog.ReplaceRange, qint16(0));
    QVERIFY(!dialog.ReplaceFile);
}

void tst_frmReplace::loadStoredSettings_data()
{
    addColumns<Entries, int, bool, bool, QStringList, QStringList>(
        {"stored", "range", "wholeWord", "matchCase", "searchItems", "replaceItems"});

    QTest::newRow("no file") << Entries() << 0 << false << false << QStringList() << QStringList();
    // The counts decide how many items are read: two search items, and only ReplaceItem0, since
    // ReplaceItem1 lies beyond a count of 1.
    QTest::newRow("everything stored")
        << Entries{{"Replace Range", "2"},
                   {"Replace Whole Word", "1"},
                   {"Replace Match Case", "1"},
                   {"RSearch Item Size", "2"},
                   {"RSearchItem0", "X1"},
                   {"RSearchItem1", "Y2"},
                   {"Replace Item Size", "1"},
                   {"ReplaceItem0", "X9"},
                   {"ReplaceItem1", "beyond the count"}}
        << 2 << true << true << QStringList{"X1", "Y2"} << QStringList{"X9"};
    // SearchItem0 is absent yet counted, so it comes in as an empty first entry.
    QTest::newRow("missing item reads empty")
        << Entries{{"Replace Range", "1"}, {"RSearch Item Size", "2"}, {"RSearchItem1", "Y2"}} << 1
        << false << false << QStringList{"", "Y2"} << QStringList();
    // A stored range of 7 matches none of the three buttons and falls back to 0.
    QTest::newRow("range outside the buttons")
        << Entries{{"Replace Range", "7"}} << 0 << false << false << QStringList() << QStringList();
}

void tst_frmReplace::loadStoredSettings()
{
    QFETCH(Entries, stored);
    QFETCH(int, range);
    QFETCH(bool, wholeWord);
    QFETCH(bool, matchCase);
    QFETCH(QStringList, searchItems);
    QFETCH(QStringList, replaceItems);

    store(stored);
    frmReplace dialog(nullptr, iniPath());
    // The range button is chosen in the dialog before the stored one is read.
    dialog.chkRange[1]->setChecked(true);
    clsIniFile ini(iniPath());
    // The second button was checked beforehand, so the checks below show that loading sets the
    // choice even when the stored range is 0.
    dialog.LoadStoredSettings(ini);

    QCOMPARE(dialog.ReplaceRange, qint16(range));
    QVERIFY(dialog.chkRange[range]->isChecked());
    QCOMPARE(dialog.chkWholeWord->isChecked(), wholeWord);
    QCOMPARE(dialog.chkMatchCase->isChecked(), matchCase);
    QCOMPARE(entries(dialog.SearchItem), searchItems);
    QCOMPARE(entries(dialog.ReplaceItem), replaceItems);
    // value(0) gives an empty string for an empty list, which is what an empty combo's current
    // text is.
    QCOMPARE(dialog.SearchItem->currentText(), searchItems.value(0));
    QCOMPARE(dialog.ReplaceItem->currentText(), replaceItems.value(0));
    QCOMPARE(dialog.replaceRequest().range, range);
}

void tst_frmReplace::rangeButtons()
{
    frmReplace dialog(nullptr, iniPath());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Going from 2 down to 0 makes each click change the choice, since button 0 starts checked.
    for (int i : {2, 1, 0}) {
        QTest::mouseClick(dialog.chkRange[i], Qt::LeftButton);
        QCOMPARE(dialog.ReplaceRange, qint16(i));
    }
}

void tst_frmReplace::okKeepsHistoriesAndSettings()
{
    frmReplace dialog(nullptr, iniPath());
    // X1 is already in the search history; OK moves the confirmed text to the front instead of
    // adding it twice, giving X1 then Y2.
    dialog.SearchItem->addItems({"Y2", "X1"});
    dialog.ReplaceItem->addItems({"X9"});
    dialog.SearchItem->setEditText(QStringLiteral("X1"));
    dialog.ReplaceItem->setEditText(QString()); // deletes the matches; not kept
    dialog.chkMatchCase->setChecked(true);
    dialog.chkRange[2]->setChecked(true);
    dialog.show();
    QTest::mouseClick(dialog.OK, Qt::LeftButton);

    // OK confirms the replace and hides the dialog.
    QVERIFY(dialog.ReplaceFile);
    QVERIFY(dialog.isHidden());
    QCOMPARE(entries(dialog.SearchItem), (QStringList{"X1", "Y2"}));
    QCOMPARE(entries(dialog.ReplaceItem), QStringList{"X9"});
    const ReplaceRequest request = dialog.replaceRequest();
    QCOMPARE(request.text, QByteArray("X1"));
    QCOMPARE(request.replacement, QByteArray());
    // Only match case is set, which is option bit 4.
    QCOMPARE(request.options, 4);
    QCOMPARE(request.range, 2);

    // Written in this order into a new file.
    QFile file(iniPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file did not exist before OK, so its whole content is known: counts come before items,
    // and the empty replacement adds no item.
    QCOMPARE(QString::fromLatin1(file.readAll()),
             QStringLiteral("[General]\r\nReplace Whole Word=0\r\nReplace Match Case=1\r\n"
                            "Replace Range=2\r\nRSearch Item Size=2\r\nReplace Item Size=1\r\n"
                            "RSearchItem0=X1\r\nRSearchItem1=Y2\r\nReplaceItem0=X9\r\n"));
}

void tst_frmReplace::escapeFromAnyControl()
{
    frmReplace dialog(nullptr, iniPath());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QList<QWidget *> controls{dialog.SearchItem->lineEdit(), dialog.ReplaceItem->lineEdit(),
                                    dialog.chkMatchCase, dialog.chkRange[1], dialog.OK};
    for (QWidget *control : controls) {
        dialog.show();
        // ReplaceFile is set each time so that Escape clearing it can be seen; the dialog is shown
        // again because the previous Escape hid it.
        dialog.ReplaceFile = true;
        QTest::keyClick(control, Qt::Key_Escape);
        // The control's object name tells which control failed.
        QVERIFY2(dialog.isHidden(), qPrintable(control->objectName()));
        QVERIFY(!dialog.ReplaceFile);
    }
}

void tst_frmReplace::enterDoesNotTouchTheHistory()
{
    frmReplace dialog(nullptr, iniPath());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Enter in the search field neither adds G01 to the history, nor confirms, nor creates the
    // settings file.
    dialog.SearchItem->setEditText(QStringLiteral("G01"));
    QTest::keyClick(dialog.SearchItem->lineEdit(), Qt::Key_Return);
    QCOMPARE(dialog.SearchItem->count(), 0);
    QVERIFY(!dialog.ReplaceFile);
    QVERIFY(!QFile::exists(iniPath()));
}

QTEST_MAIN(tst_frmReplace)
#include "tst_frmReplace.moc"
