// The DNC dialog and the preparation hooks as the main window wires them,
// against the simulated control.
#include "../shell/MainWindowFixture.h"
#include "TestTables.h"
#include "link/frmStatus.h"
#include "nc/ToolpathDock.h"
#include "nc/ToolpathPanel.h"
#include "nc/ToolpathView.h"
#include "options/frmOptions.h"
#include "prepare/frmDNC.h"
#include "shell/DocumentText.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolBar>

#include <algorithm>

namespace
{

// The main window on the simulated control at full speed, with a new
// document kept beside the subprogram SUB.NC that it names.
struct WithSubprogram : MainWindowFixture<> {
    std::unique_ptr<frmMain> main;
    frmDocument *doc = nullptr;
    QString sub;

    // False when the control did not start or the subprogram could not be
    // written.
    bool start(const QByteArray &subprogram)
    {
        if (!startControl({"--rate", "0"}))
            return false;
        main = makeMain();
        doc = main->NewDocument();
        doc->setFilePath(dir.filePath("MAIN.NC"));
        sub = writeFile("SUB.NC", subprogram);
        return !sub.isEmpty();
    }
};

} // namespace

class tst_dncmain : public QObject
{
    Q_OBJECT
private slots:
    void storedSettingsReachTheDialogAtLoad();
    void dncRunSendsTheExpandedPreparedProgram_data();
    void dncRunSendsTheExpandedPreparedProgram();
    void toCncSendsTheExpandedProgram();
    void toolpathMarksTheLastBlockSent();
};

void tst_dncmain::storedSettingsReachTheDialogAtLoad()
{
    MainWindowFixture fx;
    QVERIFY(fx.writeSettings(
        "[General]\r\nProtocol=0\r\nLoop=1\r\nLoop Amount=4\r\nDNC Options=2\r\n"));
    fx.setComDevice("/dev/null");
    auto main = fx.makeMain();
    frmDNC *dnc = main->dncDialog();
    QVERIFY(dnc && dnc->isHidden());
    QCOMPARE(dnc->DNCProtocol, 0);
    QCOMPARE(dnc->DNCOption, 2);
    QVERIFY(dnc->DLCheckItems[2]->isChecked() && dnc->txtLoops->isEnabled());
    QCOMPARE(dnc->txtLoops->text(), QStringLiteral("4"));

    // The button and the menu item show it; the toolbar is off until the
    // next tick.
    main->NewDocument();
    main->ExecutionTimer_Timer();
    main->tbToolBar_ButtonClick(QStringLiteral("Dnc"));
    QVERIFY(dnc->isVisible());
    QVERIFY(!main->tbToolBar->isEnabled());
    dnc->Cancel->click();
    main->ExecutionTimer_Timer();
    QVERIFY(main->tbToolBar->isEnabled());
    main->mnuDNC->trigger();
    QVERIFY(dnc->isVisible());
    dnc->Cancel->click();
}

void tst_dncmain::dncRunSendsTheExpandedPreparedProgram_data()
{
    twoWays("embeddedDisabled", "embedded files expanded", "embedded files disabled");
}

void tst_dncmain::dncRunSendsTheExpandedPreparedProgram()
{
    QFETCH(bool, embeddedDisabled);
    WithSubprogram fx;
    QVERIFY2(fx.start("%\r\nG2 X2\r\n%\r\n"), qPrintable(fx.sim.errorString()));
    frmMain *main = fx.main.get();
    const QByteArray subLine = QFile::encodeName(fx.sub);
    fx.doc->rtfText->setContent("(HEAD)\r\n%\r\nO1\r\n" + subLine +
                                "\r\nN10 G1 X1\r\n%\r\n(TAIL)\r\n");
    main->options()->setPrepData("G90\r\nG17");
    main->options()->setFinishData("M30");
    main->options()->chkEmbeddedFiles->setChecked(embeddedDisabled);
    main->ExecutionTimer_Timer();

    frmDNC *dnc = main->dncDialog();
    main->tbToolBar_ButtonClick(QStringLiteral("Dnc"));
    QVERIFY(QTest::qWaitForWindowExposed(dnc));
    QTRY_COMPARE(dnc->prepData(), QStringLiteral("G90\r\nG17"));
    dnc->Protocol[0]->click();
    dnc->DLCheckItems[2]->click();
    dnc->txtLoops->setText("2");
    dnc->StartDNC->click();
    QVERIFY(dnc->DNCFile && dnc->isHidden());

    main->ExecutionTimer_Timer(); // runs the DNC to its end
    QVERIFY(!dnc->DNCFile);
    QCOMPARE(fx.host.messages.size(), 1);
    QCOMPARE(fx.host.messages.at(0).text, QStringLiteral("Transfer Complete"));
    QCOMPARE(dnc->DNCLoop, 0); // counted down by the run, copied back
    QVERIFY(fx.sim.stop());

    const QByteArray body = embeddedDisabled
                                ? "\r\nO1\r\n" + subLine + "\r\nN10 G1 X1\r\n"
                                : QByteArray("\r\nO1\r\n\r\nG2 X2\r\n\r\nN10 G1 X1\r\n");
    const QByteArray prepared = "%\r\nG90\r\nG17\r\n" + body + "\r\nM30\r\n%\r\n";
    // Each pass goes out in 128-byte chunks, the last one padded with blanks.
    const qsizetype padded = (prepared.size() + 127) / 128 * 128;
    const QByteArray pass = prepared + QByteArray(padded - prepared.size(), ' ');
    QCOMPARE(fx.sim.capture(), pass + pass);
}

void tst_dncmain::toCncSendsTheExpandedProgram()
{
    WithSubprogram fx;
    QVERIFY2(fx.start("%\r\nG3 X3\r\n%"), qPrintable(fx.sim.errorString()));
    frmMain *main = fx.main.get();
    fx.doc->rtfText->setContent("%\r\nO2\r\n" + QFile::encodeName(fx.sub) + "\r\nM30\r\n%\r\n");
    main->options()->chkEmbeddedFiles->setChecked(false);
    main->download();
    QCOMPARE(fx.host.messages.size(), 1);
    QCOMPARE(fx.host.messages.at(0).text, QStringLiteral("Transfer Complete"));
    QVERIFY(fx.sim.waitForLine("command: BYE"));
    QVERIFY(fx.sim.stop());
    // The operator sees which file went out in the line's place, and the
    // transfer keeps its full path.
    QCOMPARE(main->statusWindow()->lblEmbedded->text(), QStringLiteral("Embedded: SUB.NC"));
    QCOMPARE(main->transferStatus.embeddedFiles(),
             QStringList{QDir::toNativeSeparators(QFileInfo(fx.sub).canonicalFilePath())});
    const QByteArray sent = "%\r\nO2\r\n\r\nG3 X3\r\n\r\nM30\r\n%\r\n";
    const qsizetype padded = (sent.size() + 99) / 100 * 100;
    QCOMPARE(fx.sim.capture(), sent + QByteArray(padded - sent.size(), ' '));
}

// The toolpath's sent-block marker walks down the document as a paced run
// goes out, behind preparatory lines that are not the document's, and is
// gone once the run has ended.
void tst_dncmain::toolpathMarksTheLastBlockSent()
{
    MainWindowFixture fx;
    // Xmodem: each block waits for the control's answer, so the count keeps
    // to the control's pace (a pty takes in tens of KB of text unread).
    QVERIFY2(fx.startControl({"--rate", "8000"}), qPrintable(fx.sim.errorString()));
    auto main = fx.makeMain();
    frmDocument *doc = main->NewDocument();
    const QByteArray program = numberedProgram(20000);
    doc->rtfText->setContent(program);
    const int lines = int(program.count('\n'));
    main->options()->setPrepData("G90\r\nG17");
    main->ExecutionTimer_Timer();

    auto *dock = main->findChild<ToolpathDock *>();
    QVERIFY(dock);
    QTest::mouseClick(main->tbToolBar->widgetForAction(dock->toggleViewAction()), Qt::LeftButton);
    QVERIFY(dock->isVisible());
    ToolpathView *view = dock->panel()->view();

    frmDNC *dnc = main->dncDialog();
    main->tbToolBar_ButtonClick(QStringLiteral("Dnc"));
    QVERIFY(QTest::qWaitForWindowExposed(dnc));
    dnc->Protocol[1]->click();
    QTest::mouseClick(dnc->StartDNC, Qt::LeftButton);
    QVERIFY(dnc->isHidden());

    QList<int> marked;
    Watch watch([&] {
        if (marked.isEmpty() || marked.last() != view->sentLine())
            marked << view->sentLine();
    });
    main->ExecutionTimer_Timer(); // runs the DNC to its end
    watch.stop();
    QCOMPARE(fx.host.messages.size(), 1);
    QCOMPARE(fx.host.messages.at(0).text, QStringLiteral("Transfer Complete"));

    // It moves, only forward and inside the document.
    marked.removeAll(-1);
    QVERIFY2(marked.size() >= 3, qPrintable(QString::number(marked.size())));
    QVERIFY(std::is_sorted(marked.cbegin(), marked.cend()));
    QVERIFY(marked.first() >= 1 && marked.last() <= lines);
    QCOMPARE(view->sentLine(), -1);
}

QTEST_MAIN(tst_dncmain)
#include "tst_dncmain.moc"
