// To CNC from the main window against the simulated control.
#include "FakeHost.h"
#include "FakeShellDialogs.h"
#include "SimProcess.h"
#include "link/SerialPort.h"
#include "settings/SettingsCatalogue.h"
#include "settings/clsIniFile.h"
#include "shell/DocumentText.h"
#include "shell/frmMain.h"

#include <QAction>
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
    void closingDuringTransferAsksAndCancels();

private:
    std::unique_ptr<frmMain> makeMain();
    // Runs `probe` every 20 ms while the transfer loop yields.
    void watchDuringTransfer(std::function<void()> probe);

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

void tst_ToCnc::watchDuringTransfer(std::function<void()> probe)
{
    m_watch.setInterval(20);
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

void tst_ToCnc::closingDuringTransferAsksAndCancels()
{
    // A slow control, so that the transfer is still running when the
    // operator closes the window.
    QVERIFY2(m_sim->start({"--rate", "300"}), qPrintable(m_sim->errorString()));
    auto main = makeMain();
    frmDocument *doc = main->NewDocument();
    doc->rtfText->setContent(QByteArray(200000, 'X'));
    m_host->answer(MsgAnswer::Yes); // cancel the transfer and close
    m_host->answer(MsgAnswer::No);  // do not save the document

    bool asked = false;
    watchDuringTransfer([&] {
        // While the data goes out (the status window shows it), not in
        // the closing wait after it.
        if (main->TransferState == 2 && main->transferStatus.isVisible() && !asked) {
            asked = true;
            QVERIFY(!main->close()); // not yet: the transfer must end first
        }
    });
    main->download();
    m_watch.stop();
    QVERIFY(asked);
    QTRY_VERIFY_WITH_TIMEOUT(!main->isVisible(), 5000);
    QCOMPARE(m_host->messages.size(), 2);
    QVERIFY(m_host->messages[0].text.contains(QLatin1String("Cancel it and close")));
    QVERIFY(m_host->messages[1].text.startsWith(QLatin1String("Do you want to save changes")));
    QCOMPARE(main->TransferState, qint16(0));
    QVERIFY(!main->MSComm->portOpen());

    // Nothing was written after the cancel: no "BYE" reached the control.
    QVERIFY(m_sim->stop());
    QCOMPARE(m_sim->countLines("command: BYE"), 0);
}

QTEST_MAIN(tst_ToCnc)
#include "tst_tocnc.moc"
