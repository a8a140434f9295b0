/*
 * Drives the DNC dialog frmDNC through its public widgets and fields, using a real INI file in a
 * temporary folder. The tests check what the dialog loads at start, how its check boxes enable
 * their companion label and text box, and how ReadDncOptions turns typed numbers into run values.
 * They also check what Start DNC and Escape store, and how the preparatory and finish lines follow
 * the frmOptions dialog. init gives each test a fresh INI path, clsIniFile, frmOptions and frmDNC,
 * and cleanup deletes both windows. Data functions declare columns through addColumns, and the
 * test of the same name fetches them.
 */
#include "FakeHost.h"
#include "TestTables.h"
#include "link/PortMap.h"
#include "options/frmOptions.h"
#include "prepare/frmDNC.h"
#include "settings/clsIniFile.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

class tst_frmdnc : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void storedSettingsAtStart_data();
    void storedSettingsAtStart();
    void companionsFollowTheirBox();
    void readDncOptions_data();
    void readDncOptions();
    void startDncStoresInOrder();
    void escapeActsAsCancel();
    void optionsLinesCopiedWhenShownOrBack();
    void typedLinesReachTheRun_data();
    void typedLinesReachTheRun();
    void tabLeavesTheLinesBoxes_data();
    void tabLeavesTheLinesBoxes();
    void tabLandsOnTheChosenOption_data();
    void tabLandsOnTheChosenOption();

private:
    void writeIni(const QByteArray &general);
    // Shown, drawn and taking the keyboard.
    bool showActive(QWidget *window);

    // One temporary folder serves every test, so init must remove the INI file in it for each test
    // to start with nothing stored.
    QTemporaryDir m_dir;
    QString m_iniPath;
    // Reads the same file that frmDNC is given by path; LoadStoredSettings is handed this object
    // rather than the path.
    std::unique_ptr<clsIniFile> m_ini;
    PortMap m_map;
    FakeHost m_host;
    // Owned by the fixture: created in init and deleted in cleanup, frmDNC first because it holds
    // the options dialog passed to setOptions.
    frmOptions *m_options = nullptr;
    frmDNC *m_dnc = nullptr;
};

void tst_frmdnc::init()
{
    m_iniPath = m_dir.filePath("NCOrvex.INI");
    // Without this removal, settings stored by one test, such as by startDncStoresInOrder, would
    // be loaded by the next.
    QFile::remove(m_iniPath);
    m_ini = std::make_unique<clsIniFile>(m_iniPath);
    // frmOptions shares the clsIniFile, and setOptions links it to frmDNC, which copies its
    // preparatory and finish lines from it.
    m_options = new frmOptions(&m_map, nullptr, m_ini.get());
    m_dnc = new frmDNC(nullptr, m_iniPath);
    m_dnc->setOptions(m_options);
}

void tst_frmdnc::cleanup()
{
    delete m_dnc;
    delete m_options;
}

bool tst_frmdnc::showActive(QWidget *window)
{
    window->show();
    window->activateWindow();
    // Both waits must succeed, because the focus and key tests need the window active, not just
    // exposed.
    return QTest::qWaitForWindowExposed(window) && QTest::qWaitForWindowActive(window);
}

void tst_frmdnc::writeIni(const QByteArray &general)
{
    QFile f(m_iniPath);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Each row's text goes under a [General] header with CR LF ends, matching what the dialog
    // writes in startDncStoresInOrder; an empty row leaves a file holding only the header.
    f.write("[General]\r\n" + general);
}

// The checks column gives the expected state of DLCheckItems 0 to 3 in order.
void tst_frmdnc::storedSettingsAtStart_data()
{
    // texts: txtNWord, txtLoops, txtDirect
    addColumns<QByteArray, int, int, QList<bool>, QStringList>(
        {"ini", "option", "protocol", "checks", "texts"});

    using B = QList<bool>;
    // With nothing stored Xmodem is selected, whatever the window's design.
    QTest::newRow("nothing stored")
        << QByteArray() << 0 << 1 << B{false, true, false, false} << QStringList{"", "", ""};
    // Error Checking=0 unchecks box 1, while Starting Block, Loop and Direct Starting Block set to
    // 1 check boxes 0, 2 and 3; the three numbers land in the text boxes as typed.
    QTest::newRow("everything stored")
        << QByteArray("DNC Options=3\r\nProtocol=0\r\nStarting Block=1\r\nSB Number=120\r\n"
                      "Error Checking=0\r\nLoop=1\r\nLoop Amount=3\r\n"
                      "Direct Starting Block=1\r\nDirect SB Number=55\r\n")
        << 3 << 0 << B{true, false, true, true} << QStringList{"120", "3", "55"};
    // Out-of-range values, option 7 and protocol -1, fall back to the same choices as an empty
    // file: option 0 and protocol 1.
    QTest::newRow("choices no button stands for")
        << QByteArray("DNC Options=7\r\nProtocol=-1\r\n") << 0 << 1 << B{false, true, false, false}
        << QStringList{"", "", ""};
}

void tst_frmdnc::storedSettingsAtStart()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, option);
    QFETCH(int, protocol);
    QFETCH(QList<bool>, checks);
    QFETCH(QStringList, texts);
    writeIni(ini);
    m_dnc->LoadStoredSettings(*m_ini);
    QCOMPARE(m_dnc->DNCOption, option);
    // Indexing DNCOptions with the loaded value also proves that value lies within the array.
    QVERIFY(m_dnc->DNCOptions[option]->isChecked());
    QCOMPARE(m_dnc->DNCProtocol, protocol);
    QVERIFY(m_dnc->Protocol[protocol]->isChecked());
    for (int i = 0; i < 4; ++i)
        QCOMPARE(m_dnc->DLCheckItems[i]->isChecked(), checks.at(i));
    QCOMPARE(m_dnc->txtNWord->text(), texts.at(0));
    QCOMPARE(m_dnc->txtLoops->text(), texts.at(1));
    QCOMPARE(m_dnc->txtDirect->text(), texts.at(2));
    // The companions follow the boxes set from the file.
    QCOMPARE(m_dnc->txtNWord->isEnabled(), checks.at(0));
    QCOMPARE(m_dnc->txtLoops->isEnabled(), checks.at(2));
    QCOMPARE(m_dnc->txtDirect->isEnabled(), checks.at(3));
}

void tst_frmdnc::companionsFollowTheirBox()
{
    // Each entry pairs a check box index with the label and text box it enables; lblNWord[1] goes
    // with box 3 and lblNWord[2] with box 2, so label order differs from box order.
    const struct {
        int box;
        QLabel *label;
        QLineEdit *text;
    } pairs[] = {{0, m_dnc->lblNWord[0], m_dnc->txtNWord},
                 {3, m_dnc->lblNWord[1], m_dnc->txtDirect},
                 {2, m_dnc->lblNWord[2], m_dnc->txtLoops}};
    m_dnc->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dnc));
    for (const auto &p : pairs) {
        // With nothing stored, the boxes start unchecked, so both companions start disabled.
        QVERIFY(!p.label->isEnabled() && !p.text->isEnabled());
        // A real click proves the enabling follows the operator's toggle.
        QTest::mouseClick(m_dnc->DLCheckItems[p.box], Qt::LeftButton);
        QVERIFY(p.label->isEnabled() && p.text->isEnabled());
        // Unchecking through setChecked, without a click, shows the companions also follow changes
        // made in code.
        m_dnc->DLCheckItems[p.box]->setChecked(false);
        QVERIFY(!p.label->isEnabled() && !p.text->isEnabled());
    }
}

void tst_frmdnc::readDncOptions_data()
{
    addColumns<bool, QString, bool, QString, QString, bool, QString, int, QString>(
        {"modal", "nword", "loop", "loops", "direct", "startingBlock", "nwordAfter", "dncLoop",
         "directAfter"});

    // DNCLoop is 7 before each row.
    // clang-format off
    QTest::newRow("N250 loses its N") << true << "N250" << false << "" << "N30" << true << "250" << 7 << "30";
    QTest::newRow("text before the N goes too") << true << "XN250" << false << "" << "150" << true << "250" << 7 << "150";
    // Only an upper-case N is removed; n250 stays as typed and reads as zero, so no starting block
    // is set.
    QTest::newRow("lower-case n stays and counts as 0") << true << "n250" << false << "" << "n5" << false << "n250" << 7 << "n5";
    QTest::newRow("empty modal number: no modal start") << true << "" << false << "" << "" << false << "" << 7 << "";
    // N0 is stripped to 0, yet a zero number gives no modal start.
    QTest::newRow("zero modal number: no modal start") << true << "N0" << false << "" << "" << false << "0" << 7 << "";
    // The text is kept whole, and the leading 12 is enough for a modal start.
    QTest::newRow("number with letters after it") << true << "12A" << false << "" << "" << true << "12A" << 7 << "";
    QTest::newRow("modal start unchecked") << false << "120" << false << "" << "" << false << "120" << 7 << "";
    // 2.5 gives 2 and 3.5 gives 4, so halves go to the even neighbour.
    QTest::newRow("loops 2.5 round to 2") << false << "" << true << "2.5" << "" << false << "" << 2 << "";
    QTest::newRow("loops 3.5 round to 4") << false << "" << true << "3.5" << "" << false << "" << 4 << "";
    // Leading blanks are skipped and the trailing word is ignored, giving 3.
    QTest::newRow("loops with blanks and words") << false << "" << true << " 3 times" << "" << false << "" << 3 << "";
    QTest::newRow("loops not a number: 0") << false << "" << true << "three" << "" << false << "" << 0 << "";
    // With box 2 unchecked, the loops text is not read and DNCLoop keeps its 7.
    QTest::newRow("loops unchecked keep DNCLoop") << false << "" << false << "5" << "" << false << "" << 7 << "";
    // clang-format on
}

void tst_frmdnc::readDncOptions()
{
    QFETCH(bool, modal);
    QFETCH(QString, nword);
    QFETCH(bool, loop);
    QFETCH(QString, loops);
    QFETCH(QString, direct);
    // Seeding with 7 lets a row tell an untouched DNCLoop from one that was set.
    m_dnc->DNCLoop = 7;
    m_dnc->DLCheckItems[0]->setChecked(modal);
    m_dnc->DLCheckItems[2]->setChecked(loop);
    // The direct box is checked in every row, so directAfter shows what ReadDncOptions leaves in
    // txtDirect.
    m_dnc->DLCheckItems[3]->setChecked(true);
    m_dnc->txtNWord->setText(nword);
    m_dnc->txtLoops->setText(loops);
    m_dnc->txtDirect->setText(direct);
    m_dnc->ReadDncOptions();
    QTEST(m_dnc->DNCStartingBlock, "startingBlock");
    QTEST(m_dnc->txtNWord->text(), "nwordAfter");
    // The cast lets the int column compare with DNCLoop whatever its own type.
    QTEST(int(m_dnc->DNCLoop), "dncLoop");
    QTEST(m_dnc->txtDirect->text(), "directAfter");
    // The box itself stays as the operator left it.
    QCOMPARE(m_dnc->DLCheckItems[0]->isChecked(), modal);
}

void tst_frmdnc::startDncStoresInOrder()
{
    m_dnc->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dnc));
    QTest::mouseClick(m_dnc->DNCOptions[2], Qt::LeftButton);
    QTest::mouseClick(m_dnc->Protocol[0], Qt::LeftButton);
    // N0 typed with the box checked: the file stores Starting Block=1 and SB Number=0, while
    // DNCStartingBlock stays false.
    QTest::mouseClick(m_dnc->DLCheckItems[0], Qt::LeftButton);
    QTest::keyClicks(m_dnc->txtNWord, "N0");
    // Box 1 starts checked when nothing is stored, so this click unchecks Error Checking, giving
    // DNCErrorCheck 0.
    QTest::mouseClick(m_dnc->DLCheckItems[1], Qt::LeftButton);
    QTest::mouseClick(m_dnc->DLCheckItems[2], Qt::LeftButton);
    QTest::keyClicks(m_dnc->txtLoops, "3");
    QTest::mouseClick(m_dnc->StartDNC, Qt::LeftButton);

    // Start DNC sets DNCFile and hides the window.
    QVERIFY(m_dnc->DNCFile);
    QVERIFY(m_dnc->isHidden());
    QCOMPARE(m_dnc->DNCOption, 2);
    QCOMPARE(m_dnc->DNCProtocol, 0);
    QCOMPARE(m_dnc->DNCErrorCheck, 0);
    QCOMPARE(m_dnc->DNCLoop, 3);
    QVERIFY(!m_dnc->DNCStartingBlock); // block 0: no modal start, box still stored as 1
    QFile f(m_iniPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The expected bytes fix the key order the dialog writes, which differs from the order of the
    // file in storedSettingsAtStart; Direct SB Number is empty because nothing was typed there.
    QCOMPARE(f.readAll(),
             QByteArray("[General]\r\nDNC Options=2\r\nProtocol=0\r\nStarting Block=1\r\n"
                        "Error Checking=0\r\nDirect Starting Block=0\r\nLoop=1\r\n"
                        "SB Number=0\r\nDirect SB Number=\r\nLoop Amount=3\r\n"));
}

void tst_frmdnc::escapeActsAsCancel()
{
    // Escape is pressed from a line edit, a plain text edit and a radio button, so each kind of
    // focused widget is shown to pass it on as Cancel.
    for (QWidget *focus :
         {static_cast<QWidget *>(m_dnc->txtLoops), static_cast<QWidget *>(m_dnc->txtPrepData),
          static_cast<QWidget *>(m_dnc->DNCOptions[1])}) {
        // DNCFile is set before each press so that its clearing can be seen, and the window is
        // shown again on each pass because Escape hid it.
        m_dnc->DNCFile = true;
        m_dnc->DLCheckItems[2]->setChecked(true);
        m_dnc->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dnc));
        m_dnc->activateWindow();
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Escape);
        QVERIFY(!m_dnc->DNCFile);
        QVERIFY(m_dnc->isHidden());
    }
    // No INI file exists afterwards, so cancelling stored nothing, even with box 2 changed.
    QVERIFY(!QFile::exists(m_iniPath));
}

void tst_frmdnc::optionsLinesCopiedWhenShownOrBack()
{
    m_options->setPrepData("G90\r\nG17");
    m_options->setFinishData("M30");
    // Showing the window copies the options dialog's lines into its two boxes.
    QVERIFY(showActive(m_dnc));
    QCOMPARE(m_dnc->prepData(), QStringLiteral("G90\r\nG17"));
    QCOMPARE(m_dnc->finishData(), QStringLiteral("M30"));

    // Typed here, kept while another window comes and goes.
    m_dnc->txtPrepData->setPlainText("G91");
    m_dnc->txtFinishData->setPlainText("M2");
    QVERIFY(showActive(m_options));
    QVERIFY(showActive(m_dnc));
    QCOMPARE(m_dnc->prepData(), QStringLiteral("G91"));
    QCOMPARE(m_dnc->finishData(), QStringLiteral("M2"));

    // Changed in the options dialog meanwhile: the change shows when the
    // window comes back, the other box keeps what was typed.
    QVERIFY(showActive(m_options));
    m_options->setPrepData("G20");
    QVERIFY(showActive(m_dnc));
    QCOMPARE(m_dnc->prepData(), QStringLiteral("G20"));
    QCOMPARE(m_dnc->finishData(), QStringLiteral("M2"));

    // Shown again, the window opens on the options dialog's lines.
    m_dnc->hide();
    QVERIFY(showActive(m_dnc));
    // prepareSettings reports the run values: the finish line is back to M30 because M2 was only
    // typed here, never set in frmOptions.
    QCOMPARE(m_dnc->prepareSettings().txtPrepData, QStringLiteral("G20"));
    QCOMPARE(m_dnc->prepareSettings().txtFinishData, QStringLiteral("M30"));
}

void tst_frmdnc::typedLinesReachTheRun_data()
{
    // Supplies the bool column finish fetched below.
    twoWays("finish", "Preparatory Lines", "Finish Lines");
}

void tst_frmdnc::typedLinesReachTheRun()
{
    QFETCH(bool, finish);
    m_options->setPrepData("G90");
    m_options->setFinishData("M30");
    QVERIFY(showActive(m_dnc));
    QPlainTextEdit *box = finish ? m_dnc->txtFinishData : m_dnc->txtPrepData;
    // Focusing the box, typing and pressing the button all repaint parts
    // of the window.
    QTest::mouseClick(box->viewport(), Qt::LeftButton);
    // Focus arrives through the event loop after the click, so the check is retried until it
    // holds.
    QTRY_VERIFY(box->hasFocus());
    // Ctrl+A selects the copied options line, so the typed text replaces it rather than adding to
    // it.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    const QString typed = QStringLiteral("(TYPED IN THE DNC BOX)");
    QTest::keyClicks(box, typed);
    QTest::mouseClick(m_dnc->StartDNC, Qt::LeftButton);

    QVERIFY(m_dnc->DNCFile);
    const PrepareSettings run = m_dnc->prepareSettings();
    // Only the box that was typed in changes; the other run value still comes from frmOptions.
    QCOMPARE(run.txtPrepData, finish ? QStringLiteral("G90") : typed);
    QCOMPARE(run.txtFinishData, finish ? typed : QStringLiteral("M30"));
}

void tst_frmdnc::tabLeavesTheLinesBoxes_data()
{
    // The next column names the widget that should hold focus after the key.
    addColumns<bool, bool, QString>({"fromFinish", "back", "next"});
    QTest::newRow("Tab from Preparatory Lines") << false << false << "finish";
    QTest::newRow("Tab from Finish Lines") << true << false << "Start DNC";
    QTest::newRow("Backtab from Finish Lines") << true << true << "prep";
}

void tst_frmdnc::tabLeavesTheLinesBoxes()
{
    QFETCH(bool, fromFinish);
    QFETCH(bool, back);
    QFETCH(QString, next);
    const QMap<QString, QWidget *> widgets = {{"prep", m_dnc->txtPrepData},
                                              {"finish", m_dnc->txtFinishData},
                                              {"Start DNC", m_dnc->StartDNC}};
    m_options->setPrepData("G90");
    m_options->setFinishData("M30");
    QVERIFY(showActive(m_dnc));
    QPlainTextEdit *box = fromFinish ? m_dnc->txtFinishData : m_dnc->txtPrepData;
    box->setFocus();
    // The key must move focus rather than insert a tab, which the unchanged line texts below
    // confirm.
    QTest::keyClick(box, back ? Qt::Key_Backtab : Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), widgets.value(next));
    QCOMPARE(m_dnc->prepData(), QStringLiteral("G90"));
    QCOMPARE(m_dnc->finishData(), QStringLiteral("M30"));
}

void tst_frmdnc::tabLandsOnTheChosenOption_data()
{
    // pressedOff: a press on the other protocol, released off it, so focus
    // without a choice.
    addColumns<QByteArray, QString, bool, bool, QString>(
        {"ini", "from", "back", "pressedOff", "to"});

    // An empty file chooses option 0 and Xmodem, protocol 1.
    QTest::newRow("Tab from the feed rates, Xmodem chosen")
        << QByteArray() << "feed rate" << false << false << "protocol";
    QTest::newRow("Backtab from Modal Start, Xon/Xoff chosen")
        << QByteArray("Protocol=0\r\n") << "Modal Start" << true << false << "protocol";
    // With option 2 stored, Backtab from the protocol lands on the third feed-rate button, not the
    // first.
    QTest::newRow("Backtab from the protocol, third feed rate chosen")
        << QByteArray("DNC Options=2\r\nProtocol=0\r\n") << "protocol" << true << false
        << "feed rate";
    QTest::newRow("Tab after a press released off the other protocol")
        << QByteArray() << "feed rate" << false << true << "protocol";
}

void tst_frmdnc::tabLandsOnTheChosenOption()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, from);
    QFETCH(bool, back);
    QFETCH(bool, pressedOff);
    QFETCH(QString, to);
    writeIni(ini);
    m_dnc->LoadStoredSettings(*m_ini);
    // The indices are read back after loading, so the widget map points at the checked buttons.
    const int option = m_dnc->DNCOption;
    const int protocol = m_dnc->DNCProtocol;
    const QMap<QString, QWidget *> widgets = {{"feed rate", m_dnc->DNCOptions[option]},
                                              {"protocol", m_dnc->Protocol[protocol]},
                                              {"Modal Start", m_dnc->DLCheckItems[0]}};
    QVERIFY(showActive(m_dnc));
    if (pressedOff) {
        // 1 - protocol picks the other of the two Protocol buttons.
        QRadioButton *other = m_dnc->Protocol[1 - protocol];
        QTest::mousePress(other, Qt::LeftButton);
        // Releasing at (-20, -20), outside the button, cancels the click but leaves focus on it.
        QTest::mouseRelease(other, Qt::LeftButton, {}, QPoint(-20, -20));
        QVERIFY(other->hasFocus() && !other->isChecked());
    }
    // The expected focus is the checked button of the next group, even when another button of that
    // group had focus last.
    widgets.value(from)->setFocus();
    QTest::keyClick(widgets.value(from), back ? Qt::Key_Backtab : Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), widgets.value(to));

    // Space on the chosen option changes nothing.
    QTest::keyClick(widgets.value(to), Qt::Key_Space);
    QCOMPARE(m_dnc->DNCOption, option);
    QCOMPARE(m_dnc->DNCProtocol, protocol);
    QVERIFY(m_dnc->DNCOptions[option]->isChecked());
    QVERIFY(m_dnc->Protocol[protocol]->isChecked());
}

// QTEST_MAIN sets up a full application object, since these tests show windows.
QTEST_MAIN(tst_frmdnc)
#include "tst_frmdnc.moc"
