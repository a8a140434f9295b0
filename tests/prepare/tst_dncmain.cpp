// The DNC dialog and the preparation hooks as the main window wires them,
// against the simulated control.
#include "../shell/FakeShellDialogs.h"
#include "FakeHost.h"
#include "SimProcess.h"
#include "link/frmStatus.h"
#include "options/frmOptions.h"
#include "prepare/frmDNC.h"
#include "settings/SettingsCatalogue.h"
#include "settings/clsIniFile.h"
#include "shell/DocumentText.h"
#include "shell/frmMain.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

class tst_dncmain : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void storedSettingsReachTheDialogAtLoad();
    void dncRunSendsTheExpandedPreparedProgram_data();
    void dncRunSendsTheExpandedPreparedProgram();
    void toCncSendsTheExpandedProgram();

private:
    std::unique_ptr<frmMain> makeMain(const QString &device, const QByteArray &general = {});

    FakeHost m_host;
    QTemporaryDir m_dir;
    FakeShellDialogs m_dialogs;
};

void tst_dncmain::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

std::unique_ptr<frmMain> tst_dncmain::makeMain(const QString &device, const QByteArray &general)
{
    const QString ini = m_dir.filePath("NCOrvex.INI");
    QFile::remove(ini);
    if (!general.isEmpty()) {
        QFile f(ini);
        f.open(QIODevice::WriteOnly);
        f.write("[General]\r\n" + general);
    }
    {
        clsIniFile file(ini);
        SettingsCatalogue::writeText(file, SettingsCatalogue::comDevice(1), device);
    }
    frmMain::Config config;
    config.iniPath = ini;
    config.dialogs = &m_dialogs;
    auto main = std::make_unique<frmMain>(config);
    main->ExecutionTimer.stop(); // the test ticks it
    main->Load();
    main->show();
    return main;
}

void tst_dncmain::storedSettingsReachTheDialogAtLoad()
{
    auto main = makeMain("/dev/null", "Protocol=0\r\nLoop=1\r\nLoop Amount=4\r\nDNC Options=2\r\n");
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
    QTest::addColumn<bool>("embeddedDisabled");
    QTest::newRow("embedded files expanded") << false;
    QTest::newRow("embedded files disabled") << true;
}

void tst_dncmain::dncRunSendsTheExpandedPreparedProgram()
{
    QFETCH(bool, embeddedDisabled);
    SimProcess sim;
    QVERIFY2(sim.start({"--rate", "0"}), qPrintable(sim.errorString()));
    auto main = makeMain(sim.portPath());
    const QString sub = m_dir.filePath("SUB.NC");
    {
        QFile f(sub);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%\r\nG2 X2\r\n%\r\n");
    }
    frmDocument *doc = main->NewDocument();
    doc->setFilePath(m_dir.filePath("MAIN.NC")); // kept beside its subprogram
    const QByteArray subLine = QFile::encodeName(sub);
    doc->rtfText->setContent("(HEAD)\r\n%\r\nO1\r\n" + subLine +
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
    QCOMPARE(m_host.messages.size(), 1);
    QCOMPARE(m_host.messages.at(0).text, QStringLiteral("Transfer Complete"));
    QCOMPARE(dnc->DNCLoop, 0); // counted down by the run, copied back
    QVERIFY(sim.stop());

    const QByteArray body = embeddedDisabled
                                ? "\r\nO1\r\n" + subLine + "\r\nN10 G1 X1\r\n"
                                : QByteArray("\r\nO1\r\n\r\nG2 X2\r\n\r\nN10 G1 X1\r\n");
    const QByteArray prepared = "%\r\nG90\r\nG17\r\n" + body + "\r\nM30\r\n%\r\n";
    // Each pass goes out in 128-byte chunks, the last one padded with blanks.
    const qsizetype padded = (prepared.size() + 127) / 128 * 128;
    const QByteArray pass = prepared + QByteArray(padded - prepared.size(), ' ');
    QCOMPARE(sim.capture(), pass + pass);
    m_host.messages.clear();
}

void tst_dncmain::toCncSendsTheExpandedProgram()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--rate", "0"}), qPrintable(sim.errorString()));
    auto main = makeMain(sim.portPath());
    const QString sub = m_dir.filePath("SUB2.NC");
    {
        QFile f(sub);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%\r\nG3 X3\r\n%");
    }
    frmDocument *doc = main->NewDocument();
    doc->setFilePath(m_dir.filePath("MAIN.NC")); // kept beside its subprogram
    doc->rtfText->setContent("%\r\nO2\r\n" + QFile::encodeName(sub) + "\r\nM30\r\n%\r\n");
    main->options()->chkEmbeddedFiles->setChecked(false);
    main->download();
    QCOMPARE(m_host.messages.size(), 1);
    QCOMPARE(m_host.messages.at(0).text, QStringLiteral("Transfer Complete"));
    QVERIFY(sim.waitForLine("command: BYE"));
    QVERIFY(sim.stop());
    // The operator sees which file went out in the line's place, and the
    // transfer keeps its full path.
    QCOMPARE(main->statusWindow()->lblEmbedded->text(), QStringLiteral("Embedded: SUB2.NC"));
    QCOMPARE(main->transferStatus.embeddedFiles(),
             QStringList{QDir::toNativeSeparators(QFileInfo(sub).canonicalFilePath())});
    const QByteArray sent = "%\r\nO2\r\n\r\nG3 X3\r\n\r\nM30\r\n%\r\n";
    const qsizetype padded = (sent.size() + 99) / 100 * 100;
    QCOMPARE(sim.capture(), sent + QByteArray(padded - sent.size(), ' '));
    m_host.messages.clear();
}

QTEST_MAIN(tst_dncmain)
#include "tst_dncmain.moc"
