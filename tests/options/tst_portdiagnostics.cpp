// The loop-back test and the baud-rate search of the options dialog, run
// through the dialog's buttons on a real port against the simulated control.

#include "FakeHost.h"
#include "SimProcess.h"
#include "TestTables.h"
#include "link/PortMap.h"
#include "link/SerialDevice.h"
#include "options/frmOptions.h"
#include "settings/clsIniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace
{

const QString Question =
    QStringLiteral("Are we running the Loop Back Test through the Orvex Controller?");
const QString PlugNotice =
    QStringLiteral("Please make sure that you have a Loop Back Plug installed\r\n"
                   "   on the serial port you are testing. Press OK to continue.");

// Runs `step` every few milliseconds while the dialog's loop yields, until
// it returns true.
class Watch : public QObject
{
public:
    explicit Watch(std::function<bool()> step) : m_step(std::move(step))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_step())
                m_timer.stop();
        });
        m_timer.start(5);
    }

private:
    std::function<bool()> m_step;
    QTimer m_timer;
};

// The dialog's test port, telling the test what the dialog writes.
class WatchedDevice : public SerialDevice
{
public:
    using SerialDevice::SerialDevice;
    void output(const QByteArray &data) override
    {
        SerialDevice::output(data);
        if (onOutput)
            onOutput(data);
    }
    std::function<void(const QByteArray &)> onOutput;
};

} // namespace

class tst_PortDiagnostics : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controlTestPassesUntilStopped();
    void loopTestFailures_data();
    void loopTestFailures();
    void plugTestOverEveryByte_data();
    void plugTestOverEveryByte();
    void autoDetectFindsTheControlsRate();
    void autoDetectWithoutAnswer();
    void autoDetectCanceled_data();
    void autoDetectCanceled();
    void diagnosticsAndTransferShareNoDevice_data();
    void diagnosticsAndTransferShareNoDevice();

private:
    // A dialog whose test port reaches the simulator as COM `com`.
    frmOptions *dialog(int com = 1);
    void verifyClosed(frmOptions *dlg);
    // Auto Detect, clicked, ends with `told` as its one message, and the
    // search is over when the operator hears it: nothing is left to cancel.
    void verifyAutoDetectTells(frmOptions *dlg, const QString &told);
    // The program's clock runs ahead while nothing happens, for the rows
    // that only wait out a timeout the wall-clock rows have proven.
    void hurry() { m_host->setIdleSpeedUp(10); }
    QString iniPath() const { return m_dir->filePath("NCOrvex.INI"); }

    std::unique_ptr<FakeHost> m_host;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<clsIniFile> m_ini;
    PortMap m_map;
    std::unique_ptr<SimProcess> m_sim;
    WatchedDevice *m_port = nullptr;
    frmOptions *m_dialog = nullptr;
};

void tst_PortDiagnostics::init()
{
    // A fresh host: an answer a failed test left unused, or its clock
    // speed, does not reach the next one.
    m_host = std::make_unique<FakeHost>();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_ini = std::make_unique<clsIniFile>(iniPath());
    m_map = PortMap();
    m_sim = std::make_unique<SimProcess>();
}

void tst_PortDiagnostics::cleanup()
{
    delete m_dialog;
    m_dialog = nullptr;
    m_port = nullptr;
    m_sim.reset();
}

frmOptions *tst_PortDiagnostics::dialog(int com)
{
    m_port = new WatchedDevice(&m_map);
    m_port->setUser(QStringLiteral("the diagnostics"));
    m_dialog = new frmOptions(&m_map, m_port, m_ini.get());
    m_dialog->LoadStoredOptions();
    m_dialog->ComPort->setCurrentIndex(com - 1);
    m_dialog->ComDevice->setEditText(m_sim->portPath());
    m_dialog->show();
    // Should a test lose its way, the dialog is put away, which ends any
    // diagnostic, and the assertions below fail instead of hanging.
    QTimer::singleShot(40000, m_dialog, [d = m_dialog] { d->Cancel->click(); });
    return m_dialog;
}

void tst_PortDiagnostics::verifyClosed(frmOptions *dlg)
{
    QCOMPARE(dlg->OpenPort->text(), QString("Open"));
    QVERIFY(!dlg->StrobePort->isEnabled());
    QVERIFY(!dlg->FlushPort->isEnabled());
    QCOMPARE(dlg->Diaglbl->text(), QString("Status: Port Closed"));
    QCOMPARE(dlg->AutoDetect->text(), QString("  Auto Detect"));
    QVERIFY(dlg->LoopBack->isEnabled());
    QVERIFY(!m_port->portOpen());
}

void tst_PortDiagnostics::verifyAutoDetectTells(frmOptions *dlg, const QString &told)
{
    QString captionAtMessage;
    m_host->whileShown = [&] { captionAtMessage = dlg->AutoDetect->text(); };
    dlg->AutoDetect->click();
    m_host->whileShown = nullptr;

    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages.first().text, told);
    QCOMPARE(captionAtMessage, QString("  Auto Detect"));
    QCOMPARE(m_host->messages.first().icon, MsgIcon::Exclamation);
    QCOMPARE(m_host->messages.first().title, QString("NCOrvex"));
}

void tst_PortDiagnostics::controlTestPassesUntilStopped()
{
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    frmOptions *dlg = dialog();
    QStringList statuses;
    bool otherButtonsWereOff = false;
    Watch stopAtThirdPass([&] {
        if (statuses.value(statuses.size() - 1) != dlg->Diaglbl->text())
            statuses << dlg->Diaglbl->text();
        if (dlg->Diaglbl->text() != "Status: Loop Test # 3")
            return false;
        otherButtonsWereOff = dlg->OpenPort->text() == "Stop" && !dlg->LoopBack->isEnabled() &&
                              !dlg->AutoDetect->isEnabled() && !dlg->StrobePort->isEnabled();
        dlg->OpenPort->click();
        return true;
    });
    m_host->answer(MsgAnswer::Yes);
    dlg->LoopBack->click();

    QCOMPARE(m_host->messages.size(), 2);
    QCOMPARE(m_host->messages.at(0).text, Question);
    QCOMPARE(m_host->messages.at(0).icon, MsgIcon::Question);
    QCOMPARE(m_host->messages.at(0).buttons, MsgButtons::YesNoCancel);
    QCOMPARE(m_host->messages.at(1).text, QString("Loop Test Passed"));
    QCOMPARE(m_host->messages.at(1).icon, MsgIcon::Exclamation);
    QCOMPARE(m_host->messages.at(1).title, QString("NCOrvex"));
    QCOMPARE(statuses.mid(0, 4), QStringList({"Status: Loop Test # 0", "Status: Loop Test # 1",
                                              "Status: Loop Test # 2", "Status: Loop Test # 3"}));
    QVERIFY(otherButtonsWereOff);
    QCOMPARE(m_port->settings(), QString("19200,e,7,1"));
    verifyClosed(dlg);
    // "@" CR LF after each pass leaves the control's command line empty.
    QCOMPARE(m_sim->countLines("ignored:"), 0);
}

void tst_PortDiagnostics::loopTestFailures_data()
{
    addColumns<QStringList, bool, QString, bool>(
        {"simArgs", "throughControl", "failure", "wallClock"});
    // The five one-second retries before a timeout run on the wall clock
    // once, with no control at all.
    QTest::newRow("control stops echoing at the third letter of the second pass")
        << QStringList{"--mute-after", "31"} << true
        << "Loop Test Timeout Failure after  28 characters" << false;
    QTest::newRow("no control") << QStringList{"--silent"} << true
                                << "Loop Test Timeout Failure after  0 characters" << true;
    QTest::newRow("control echoes a wrong character")
        << QStringList{"--reply", "B"} << true << "Loop Test Failed after  0 characters" << false;
    QTest::newRow("plug drops byte 200")
        << QStringList{"--plug", "--plug-drop", "200"} << false
        << "Loop Test Timeout Failure after  200 characters" << false;
}

void tst_PortDiagnostics::loopTestFailures()
{
    QFETCH(QStringList, simArgs);
    QFETCH(bool, throughControl);
    QFETCH(QString, failure);
    QFETCH(bool, wallClock);
    if (!wallClock)
        hurry();
    QVERIFY2(m_sim->start(simArgs), qPrintable(m_sim->errorString()));
    frmOptions *dlg = dialog();
    if (throughControl) {
        m_host->answer(MsgAnswer::Yes);
    } else {
        m_host->answer(MsgAnswer::No);
        m_host->answer(MsgAnswer::Ok);
    }
    // The failure is told while the port is still open, then it closes.
    bool openDuringMessage = false;
    m_host->whileShown = [&] { openDuringMessage = m_port->portOpen(); };
    dlg->LoopBack->click();
    m_host->whileShown = nullptr;

    QCOMPARE(m_host->messages.size(), throughControl ? 2 : 3);
    QCOMPARE(m_host->messages.last().text, failure);
    QCOMPARE(m_host->messages.last().icon, MsgIcon::Critical);
    QCOMPARE(m_host->messages.last().title, QString("NCOrvex"));
    QVERIFY(openDuringMessage);
    verifyClosed(dlg);
}

void tst_PortDiagnostics::plugTestOverEveryByte_data()
{
    // The 32 MP mode knows no control test, so only the plug notice comes
    // up, and Open is disabled: only Apply, Cancel or Esc end the test.
    twoWays("rs422", "asked for", "32 MP mode, plug notice only");
}

void tst_PortDiagnostics::plugTestOverEveryByte()
{
    QFETCH(bool, rs422);
    QVERIFY2(m_sim->start({"--plug"}), qPrintable(m_sim->errorString()));
    frmOptions *dlg = dialog();
    dlg->RS422->setChecked(rs422);
    QByteArray received;
    connect(dlg->txtDiagRX, &QLineEdit::textChanged, this,
            [&](const QString &t) { received += t.toLatin1(); });
    Watch stopAfterAPass([&] {
        if (dlg->Diaglbl->text() != "Status: Loop Test # 1")
            return false;
        (rs422 ? dlg->Cancel : dlg->OpenPort)->click();
        return true;
    });
    if (!rs422)
        m_host->answer(MsgAnswer::No);
    m_host->answer(MsgAnswer::Ok);
    dlg->LoopBack->click();

    QStringList texts;
    for (const FakeHost::Message &m : m_host->messages)
        texts << m.text;
    const QStringList expected = rs422 ? QStringList{PlugNotice, "Loop Test Passed"}
                                       : QStringList{Question, PlugNotice, "Loop Test Passed"};
    QCOMPARE(texts, expected);
    QCOMPARE(m_host->messages.at(expected.size() - 2).icon, MsgIcon::Information);
    QCOMPARE(m_host->messages.at(expected.size() - 2).buttons, MsgButtons::OkCancel);
    QCOMPARE(m_port->settings(), rs422 ? QString("38400,n,8,1") : QString("19200,n,8,1"));
    QByteArray everyByte;
    for (int c = 0; c < 256; ++c)
        everyByte += char(c);
    QVERIFY(received.startsWith(everyByte));
    QCOMPARE(dlg->isHidden(), rs422);
    verifyClosed(dlg);
}

void tst_PortDiagnostics::autoDetectFindsTheControlsRate()
{
    QVERIFY2(m_sim->start({"--baud", "9600"}), qPrintable(m_sim->errorString()));
    frmOptions *dlg = dialog(2);
    dlg->GetBaudRate();
    // A port that Open opened is closed by the search; the dialog says so
    // at once, and Open stays out of reach until the search ends.
    dlg->OpenPort->click();
    QCOMPARE(dlg->OpenPort->text(), QString("Close"));
    bool closedShownWhileSearching = false;
    Watch whileSearching([&] {
        closedShownWhileSearching = dlg->AutoDetect->text() == "Cancel" &&
                                    dlg->OpenPort->text() == "Open" &&
                                    !dlg->OpenPort->isEnabled() && !dlg->StrobePort->isEnabled() &&
                                    !dlg->LoopBack->isEnabled();
        return true;
    });
    verifyAutoDetectTells(dlg, QStringLiteral("Auto Detect Successful"));
    QVERIFY(closedShownWhileSearching);
    QCOMPARE(dlg->BaudRate->currentText(), QString("9600"));
    QCOMPARE(dlg->Baud, QString("9600"));
    QCOMPARE(dlg->COM, qint16(2));
    verifyClosed(dlg);
    QVERIFY(dlg->OpenPort->isEnabled());
    // 300 to 4800 got a garbled answer each.
    QCOMPARE(m_sim->countLines("wrong baud:"), 4);
    QVERIFY(!QFile::exists(iniPath()));

    dlg->Apply->click();
    QCOMPARE(clsIniFile(iniPath()).GetInt("Baudrate", -1), qint16(4));
}

void tst_PortDiagnostics::autoDetectWithoutAnswer()
{
    // Each rate's one-second wait runs on the wall clock in the rows of
    // autoDetectCanceled; here nine of them only add up.
    hurry();
    QVERIFY2(m_sim->start({"--silent"}), qPrintable(m_sim->errorString()));
    frmOptions *dlg = dialog();
    verifyAutoDetectTells(dlg, QStringLiteral("Auto Detect Failed"));
    QCOMPARE(dlg->BaudRate->currentText(), QString("115200"));
    QCOMPARE(dlg->Baud, QString("115200"));
    verifyClosed(dlg);
}

void tst_PortDiagnostics::autoDetectCanceled_data()
{
    addColumns<bool, bool, QStringList>({"waitingForAnswer", "byApply", "messages"});
    QTest::newRow("while the second rate waits for its answer")
        << true << false << QStringList{"Auto Detect Canceled"};
    QTest::newRow("between the first and the second rate") << false << false << QStringList{};
    // Put away, the dialog ends the search: the port it holds open under
    // the caption "Open" is closed, not opened a second time.
    QTest::newRow("Apply while an answer is awaited")
        << true << true << QStringList{"Auto Detect Canceled"};
}

void tst_PortDiagnostics::autoDetectCanceled()
{
    QFETCH(bool, waitingForAnswer);
    QFETCH(bool, byApply);
    QFETCH(QStringList, messages);
    QVERIFY2(m_sim->start({"--silent"}), qPrintable(m_sim->errorString()));
    frmOptions *dlg = dialog();
    QString captionAfterClick;
    auto cancel = [&] {
        if (dlg->BaudRate->currentIndex() != 1 || !captionAfterClick.isEmpty())
            return;
        (byApply ? dlg->Apply : dlg->AutoDetect)->click();
        captionAfterClick = dlg->AutoDetect->text();
    };
    if (waitingForAnswer)
        m_port->onOutput = [&](const QByteArray &) { cancel(); };
    else // the second rate is selected before its port opens
        connect(dlg->BaudRate, &QComboBox::currentIndexChanged, this, cancel);
    dlg->AutoDetect->click();

    QCOMPARE(captionAfterClick, QString("  Auto Detect"));
    QStringList texts;
    for (const FakeHost::Message &m : m_host->messages) {
        texts << m.text;
        QCOMPARE(m.icon, MsgIcon::Exclamation);
    }
    QCOMPARE(texts, messages);
    // Left at the rate last tried.
    QCOMPARE(dlg->BaudRate->currentText(), QString("1200"));
    QCOMPARE(dlg->Baud, QString("1200"));
    verifyClosed(dlg);
    QCOMPARE(dlg->isHidden(), byApply);
    QCOMPARE(QFile::exists(iniPath()), byApply);
}

void tst_PortDiagnostics::diagnosticsAndTransferShareNoDevice_data()
{
    // throughLink: the transfer's port names the device through a symbolic link.
    addColumns<QString, bool>({"start", "throughLink"});
    for (const char *start : {"Open", "Loop Back Test", "Auto Detect"})
        QTest::newRow(start) << QString(start) << false;
    QTest::newRow("Open, the transfer's device named by a link") << "Open" << true;
}

void tst_PortDiagnostics::diagnosticsAndTransferShareNoDevice()
{
    QFETCH(QString, start);
    QFETCH(bool, throughLink);
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    frmOptions *dlg = dialog();
    const QString link = m_dir->filePath("cnc-port");
    QVERIFY(QFile::link(m_sim->portPath(), link));
    m_map.setDevice(1, throughLink ? link : m_sim->portPath());
    SerialDevice cnc(&m_map);
    cnc.setUser(QStringLiteral("a transfer with the control"));
    cnc.setCommPort(1);
    cnc.setPortOpen(true);

    if (start == "Open") {
        dlg->OpenPort->click();
    } else if (start == "Loop Back Test") {
        m_host->answer(MsgAnswer::Yes);
        dlg->LoopBack->click();
    } else
        dlg->AutoDetect->click();

    const QString refusal =
        m_sim->portPath() + QStringLiteral(" is in use by a transfer with the control.");
    QCOMPARE(m_host->messages.last().text, refusal);
    QCOMPARE(m_host->messages.last().icon, MsgIcon::Critical);
    verifyClosed(dlg);
    QVERIFY(cnc.portOpen());

    // The other way round: the diagnostics hold the device, the transfer
    // is refused.
    cnc.setPortOpen(false);
    dlg->OpenPort->click();
    QVERIFY(m_port->portOpen());
    m_map.setDevice(1, throughLink ? link : m_sim->portPath());
    try {
        cnc.setPortOpen(true);
        QFAIL("the transfer's port opened a device the diagnostics hold");
    } catch (const SerialError &e) {
        QCOMPARE(e.text(), m_map.device(1) + QStringLiteral(" is in use by the diagnostics."));
    }
    QVERIFY(m_port->portOpen());
    dlg->OpenPort->click();
    cnc.setPortOpen(true);
    QVERIFY(cnc.portOpen());
}

QTEST_MAIN(tst_PortDiagnostics)
#include "tst_portdiagnostics.moc"
