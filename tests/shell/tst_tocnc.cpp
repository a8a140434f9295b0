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
#include <QFileInfo>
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
    void closingDuringTransferAsksAndCancels_data();
    void closingDuringTransferAsksAndCancels();
    void toCncAndDiagnosticsShareNoDevice();

private:
    std::unique_ptr<frmMain> makeMain();
    // Runs `probe` every `ms` while the transfer loop yields; 0 runs it on
    // every pass of the event loop, so that no step that yields escapes it.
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

void tst_ToCnc::closingDuringTransferAsksAndCancels_data()
{
    QTest::addColumn<QString>("phase");
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("simArgs");
    // The probe still runs: TransferState is 0 and the status window has
    // not shown yet, which once let its first showing wipe out the stop.
    QTest::newRow("during the probe") << "probe" << 20000 << QStringList{"--rate", "2000"};
    // A slow control, so that the data is still going out.
    QTest::newRow("during the data") << "data" << 200000 << QStringList{"--rate", "300"};
    // Every chunk is counted; the transfer waits for the last of them to
    // leave.
    QTest::newRow("during the drain") << "drain" << 3000 << QStringList{"--rate", "300"};
    // The status window has just hidden for the closing exchange.
    QTest::newRow("during the closing wait") << "closing" << 3000 << QStringList{"--rate", "0"};
}

void tst_ToCnc::closingDuringTransferAsksAndCancels()
{
    QFETCH(QString, phase);
    QFETCH(int, size);
    QFETCH(QStringList, simArgs);

    QVERIFY2(m_sim->start(simArgs), qPrintable(m_sim->errorString()));
    auto main = makeMain();
    frmDocument *doc = main->NewDocument();
    const QByteArray program(size, 'X');
    doc->rtfText->setContent(program);
    m_host->answer(MsgAnswer::Yes); // cancel the transfer and close
    m_host->answer(MsgAnswer::No);  // do not save the document

    const TransferStatus &status = main->transferStatus;
    auto inPhase = [&] {
        if (!main->linkBusy())
            return false;
        if (phase == QLatin1String("probe"))
            return main->TransferState == 0 && main->MSComm->portOpen();
        if (main->TransferState != 2)
            return false;
        if (phase == QLatin1String("data"))
            return status.isVisible() && status.TotalBytes < status.FileLength;
        if (phase == QLatin1String("drain"))
            return status.isVisible() && status.TotalBytes >= status.FileLength;
        return !status.isVisible() && status.TotalBytes >= status.FileLength;
    };
    bool asked = false;
    QString programFile;
    auto askIfInPhase = [&] {
        if (asked || !inPhase())
            return;
        asked = true;
        programFile = main->tempFiles().programFile();
        QVERIFY(QFileInfo::exists(programFile));
        QVERIFY(!main->close()); // not yet: the transfer must end first
    };
    // The drain can be as short as one yield.
    watchDuringTransfer(askIfInPhase, 0);
    // The closing exchange starts right after the window hides; a timer
    // could miss it.
    connect(&status, &TransferStatus::visibleChanged, this, askIfInPhase);
    main->download();
    m_watch.stop();
    disconnect(&status, nullptr, this, nullptr);

    QVERIFY(asked);
    QTRY_VERIFY_WITH_TIMEOUT(!main->isVisible(), 5000);
    // Neither "Transfer Complete" nor a probe failure: the stop ended it.
    QCOMPARE(m_host->messages.size(), 2);
    QVERIFY(m_host->messages[0].text.contains(QLatin1String("Cancel it and close")));
    QVERIFY(m_host->messages[1].text.startsWith(QLatin1String("Do you want to save changes")));
    QCOMPARE(main->TransferState, qint16(0));
    QVERIFY(!main->MSComm->portOpen());
    QVERIFY(!QFileInfo::exists(programFile));

    // Nothing was written after the stop: no "BYE" reached the control,
    // and it stored no more than a part of the program.
    QVERIFY(m_sim->stop());
    QCOMPARE(m_sim->countLines("command: BYE"), 0);
    if (phase == QLatin1String("probe"))
        QCOMPARE(m_sim->countLines("command: TA,1"), 0);
    const QByteArray stored = m_sim->capture();
    const QByteArray padded = program + QByteArray((size + 99) / 100 * 100 - size, ' ');
    QVERIFY(padded.startsWith(stored));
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
