// To CNC from the main window against the simulated control.
#include "FakeHost.h"
#include "FakeShellDialogs.h"
#include "SimProcess.h"
#include "link/SerialPort.h"
#include "options/frmOptions.h"
#include "settings/SettingsCatalogue.h"
#include "settings/clsIniFile.h"
#include "shell/DocumentText.h"
#include "shell/frmMain.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <functional>
#include <memory>

class tst_ToCnc : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void f5SendsTheActiveDocument();
    void toCncAndDiagnosticsShareNoDevice();

private:
    std::unique_ptr<frmMain> makeMain();
    // Runs `probe` every `ms` while the transfer loop yields.
    void watchDuringTransfer(std::function<void()> probe, int ms = 20);

    std::unique_ptr<FakeHost> m_host;
    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<QTemporaryDir> m_dir;
    FakeShellDialogs m_dialogs;
    QTimer m_watch;
};

void tst_ToCnc::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void tst_ToCnc::init()
{
    m_host = std::make_unique<FakeHost>();
    m_dir = std::make_unique<QTemporaryDir>();
    m_sim = std::make_unique<SimProcess>();
}

void tst_ToCnc::cleanup()
{
    m_watch.stop();
    m_watch.disconnect();
    if (m_sim)
        m_sim->stop();
    m_sim.reset();
    m_host.reset();
}

std::unique_ptr<frmMain> tst_ToCnc::makeMain()
{
    const QString ini = m_dir->filePath("NCOrvex.INI");
    {
        clsIniFile file(ini);
        SettingsCatalogue::writeText(file, SettingsCatalogue::comDevice(1), m_sim->portPath());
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

void tst_ToCnc::watchDuringTransfer(std::function<void()> probe, int ms)
{
    m_watch.setInterval(ms);
    connect(&m_watch, &QTimer::timeout, this, probe);
    m_watch.start();
}

void tst_ToCnc::f5SendsTheActiveDocument()
{
    QVERIFY2(m_sim->start({"--rate", "2000"}), qPrintable(m_sim->errorString()));
    auto main = makeMain();
    frmDocument *doc = main->NewDocument();
    QByteArray program = "%\r\nO1000 (F5 TEST)\r\n";
    for (int i = 0; i < 200; ++i)
        program += "N" + QByteArray::number(i * 10) + " G1 X" + QByteArray::number(i) + " F300\r\n";
    program += "M30\r\n%\r\n";
    doc->rtfText->setContent(program);
    main->ExecutionTimer_Timer();
    QVERIFY(main->mnuDownload->isEnabled());

    bool sawSending = false, toolbarOnWhileSending = false, secondStarted = false;
    watchDuringTransfer([&] {
        if (main->TransferState == 2) {
            sawSending = true;
            main->ExecutionTimer_Timer();
            toolbarOnWhileSending |= main->tbToolBar->isEnabled();
            // Neither the menu nor the button starts a second transfer.
            if (!secondStarted) {
                secondStarted = true;
                main->mnuDownload->trigger();
                main->tbToolBar_ButtonClick(QStringLiteral("Download"));
            }
        }
    });
    main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    QTest::keyClick(main.get(), Qt::Key_F5);
    m_watch.stop();

    QVERIFY(sawSending);
    QVERIFY(!toolbarOnWhileSending);
    QVERIFY(!main->transferStatus.isVisible());
    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages[0].text, QStringLiteral("Transfer Complete"));
    QCOMPARE(main->TransferState, qint16(0));
    QVERIFY(!main->MSComm->portOpen());
    main->ExecutionTimer_Timer();
    QVERIFY(main->tbToolBar->isEnabled());

    QVERIFY(m_sim->waitForLine("command: BYE"));
    QVERIFY(m_sim->stop());
    QCOMPARE(m_sim->countLines("command: TA,1"), 1);
    const int padded = (program.size() + 99) / 100 * 100;
    QCOMPARE(m_sim->capture(), program + QByteArray(padded - program.size(), ' '));
}

QTEST_MAIN(tst_ToCnc)
void tst_ToCnc::toCncAndDiagnosticsShareNoDevice()
{
    QVERIFY2(m_sim->start({"--rate", "2000"}), qPrintable(m_sim->errorString()));
    auto main = makeMain();
    QByteArray program = "%\r\n";
    for (int i = 0; i < 300; ++i)
        program += "N" + QByteArray::number(i) + " G1 X" + QByteArray::number(i) + "\r\n";
    main->NewDocument()->rtfText->setContent(program + "%\r\n");
    frmOptions *options = main->options();

    // The options dialog's test port holds COM 1: To CNC is refused before
    // anything reaches the line.
    options->OpenPort->click();
    QVERIFY(options->TestComm()->portOpen());
    main->download();
    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages[0].text,
             m_sim->portPath() + " is in use by the diagnostics of the Options dialog.");
    QCOMPARE(m_host->messages[0].icon, MsgIcon::Critical);
    QCOMPARE(main->TransferState, qint16(0));
    QVERIFY(!main->linkBusy());
    QVERIFY(options->TestComm()->portOpen());
    QCOMPARE(m_sim->countLines("command:"), 0);
    options->OpenPort->click();

    // The other way round: Open during the transfer is refused and the
    // dialog stays closed.
    bool triedOpen = false;
    watchDuringTransfer([&] {
        if (main->TransferState != 2 || triedOpen)
            return;
        triedOpen = true;
        options->OpenPort->click();
    });
    main->download();
    m_watch.stop();
    QVERIFY(triedOpen);
    QCOMPARE(m_host->messages.size(), 3);
    QCOMPARE(m_host->messages[1].text,
             m_sim->portPath() + " is in use by a transfer with the control.");
    QCOMPARE(m_host->messages[2].text, QStringLiteral("Transfer Complete"));
    QCOMPARE(options->OpenPort->text(), QStringLiteral("Open"));
    QCOMPARE(options->Diaglbl->text(), QStringLiteral("Status: Port Closed"));
    QVERIFY(!options->TestComm()->portOpen());
    QVERIFY(m_sim->waitForLine("command: BYE"));
}

#include "tst_tocnc.moc"
