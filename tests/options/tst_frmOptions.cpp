/*
 * Drives the options dialog the way the operator and the program's start would. Each test gets a
 * fresh temporary directory for the settings file, a fresh port map and a recording host, and
 * builds its dialogs through makeDialog, which by default gives each one a FakePort kept in m_port
 * for inspection. LoadStoredOptions fills the controls, and only GetBaudRate and GetComPort, or
 * opening the test port, put the rate and port in force. Apply writes the settings file and hides
 * the dialog, while Cancel writes nothing. The Open, Strobe and Flush buttons are checked against
 * the FakePort's recorded traffic and armed failures, and against a real SerialDevice on a
 * pseudo-terminal for missing, busy and working devices.
 */
#include "../link/PtyMaster.h"
#include "FakeHost.h"
#include "SharedPrograms.h"
#include "StubPort.h"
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
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace
{

// A port that records what the dialog does to it; replies are put in by the
// test, and a failure can be armed for the next poll.
class FakePort : public StubPort
{
public:
    explicit FakePort(const PortMap *map) : m_map(map) {}

    // Opening a port that is already open throws SerialError naming the device, so a double open
    // by the dialog fails loudly. Closing is always accepted, and opens counts each open.
    void setPortOpen(bool open) override
    {
        if (open && m_open)
            throw SerialError(deviceName() + QStringLiteral(" is already open"));
        m_open = open;
        if (open)
            ++opens;
    }
    // The base count is taken first, and then an armed failure throws the device's error.
    // failNextPoll is never cleared here, so once armed it makes every later poll throw as well.
    int inBufferCount() override
    {
        const int waiting = StubPort::inBufferCount();
        if (failNextPoll)
            throw SerialError(deviceName() + QStringLiteral(": the device vanished"));
        return waiting;
    }
    // The name is looked up in the shared port map for the stub's current port, so messages follow
    // whatever device the dialog mapped to that port.
    QString deviceName() const override { return m_map->device(m_com); }

    bool failNextPoll = false;
    int opens = 0;

private:
    // qFatal aborts the whole test run rather than failing one test, so any use of a closed port
    // cannot go unnoticed.
    void use() override
    {
        // The dialog must never touch a closed port.
        if (!m_open)
            qFatal("closed port used");
    }

    // Not owned: this points at the test's m_map, which outlives every dialog and port.
    const PortMap *m_map;
};

} // namespace

class tst_frmOptions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void window();
    void applyStoresAndAFreshDialogPutsTheSameInForce();
    void defaultsWithoutASettingsFile();
    void cancelStoresNothing();
    void applyThatCannotStoreOneKeyStoresNone();
    void escActsAsCancel();
    void rs422FixesTheBaudRate();
    void storedRs422DisablesTheListAtLoad();
    void storedIndexOutOfRangeGivesDefault_data();
    void storedIndexOutOfRangeGivesDefault();
    void multiLineBoxesUseCrLf();
    void clearButtons();
    void openStrobeFlushClose();
    void strobeWaitEndsWhenThePortCloses();
    void strobeWaitEndsWhenTheDialogIsHidden();
    void applyClosesAnOpenTestPort();
    void portFailureWhileStrobing();
    void openMissingDeviceReportsIt();
    void openDeviceInUseReportsIt();
    void strobeThroughARealPort();

private:
    frmOptions *makeDialog(SerialPort *port = nullptr);
    // A dialog as the program's start leaves it: the stored options loaded
    // and the rate and port among them put in force.
    frmOptions *startedDialog();
    // A dialog as the menu opens it: the stored options loaded, then shown.
    frmOptions *shownDialog();
    // A dialog over `port` as the operator tries a device: the stored
    // options loaded, the dialog shown, `device` typed in for the chosen
    // port and Open clicked.
    frmOptions *openedOn(SerialPort *port, const QString &device);
    QString iniPath() const { return m_dir->filePath("NCOrvex.INI"); }

    FakeHost m_host;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<clsIniFile> m_ini;
    PortMap m_map;
    // The FakePort of the last dialog that makeDialog built itself; cleared in cleanup.
    FakePort *m_port = nullptr;
    // Every dialog made during a test, deleted in cleanup.
    QList<frmOptions *> m_dialogs;
};

// Each test starts in a new temporary directory, so the settings file does not exist until
// something writes it. Several tests rely on that to show that nothing was stored.
void tst_frmOptions::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_ini = std::make_unique<clsIniFile>(iniPath());
    m_map = PortMap();
    m_host.messages.clear();
}

// Deletes the dialogs the test made. m_port is only forgotten here, not deleted.
void tst_frmOptions::cleanup()
{
    qDeleteAll(m_dialogs);
    m_dialogs.clear();
    m_port = nullptr;
}

frmOptions *tst_frmOptions::makeDialog(SerialPort *port)
{
    // Without a given port, a new FakePort over the shared map is made and remembered in m_port so
    // tests can read what the dialog did to it. A given port leaves m_port as it was.
    if (!port)
        port = m_port = new FakePort(&m_map);
    auto *dlg = new frmOptions(&m_map, port, m_ini.get());
    m_dialogs.append(dlg);
    return dlg;
}

frmOptions *tst_frmOptions::startedDialog()
{
    frmOptions *dlg = makeDialog();
    dlg->LoadStoredOptions();
    // The order matters: loading fills the controls, and these two calls then read the rate and
    // the port from the controls into Baud and COM.
    dlg->GetBaudRate();
    dlg->GetComPort();
    return dlg;
}

frmOptions *tst_frmOptions::shownDialog()
{
    frmOptions *dlg = makeDialog();
    dlg->LoadStoredOptions();
    dlg->show();
    return dlg;
}

frmOptions *tst_frmOptions::openedOn(SerialPort *port, const QString &device)
{
    frmOptions *dlg = makeDialog(port);
    dlg->LoadStoredOptions();
    // The device is typed before show and Open, so Open uses it for the port chosen by the stored
    // options, which is COM 1 when none are stored.
    dlg->ComDevice->setEditText(device);
    dlg->show();
    dlg->OpenPort->click();
    return dlg;
}

void tst_frmOptions::window()
{
    frmOptions *dlg = makeDialog();
    QCOMPARE(dlg->windowTitle(), QString("NCOrvex Options"));
    QVERIFY(dlg->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(dlg->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!dlg->isModal());
    QStringList tabs;
    for (int i = 0; i < dlg->SSTab1->count(); ++i)
        tabs << dlg->SSTab1->tabText(i);
    QCOMPARE(tabs,
             QStringList({"Communication", "Preparatory Lines", "Finish Lines", "Optimizations"}));
    QCOMPARE(dlg->OpenPort->text(), QString("Open"));
    QCOMPARE(dlg->Diaglbl->text(), QString("Status: Port Closed"));
    QVERIFY(!dlg->StrobePort->isEnabled());
    QVERIFY(!dlg->FlushPort->isEnabled());
    QVERIFY(dlg->chkEmbeddedFiles->isChecked());
    QCOMPARE(dlg->AutoDetect->text(), QString("  Auto Detect"));
}

void tst_frmOptions::applyStoresAndAFreshDialogPutsTheSameInForce()
{
    frmOptions *dlg = shownDialog();
    // Rate index 3 is 4800 and port index 2 is COM 3. The file stores these indices, not the
    // values.
    dlg->BaudRate->setCurrentIndex(3);
    dlg->ComPort->setCurrentIndex(2);
    dlg->ComDevice->setEditText("/dev/ttyUSB7");
    dlg->chkEmbeddedFiles->setChecked(false);
    dlg->chkBuildNC->setChecked(true);
    dlg->setPrepData("G90 G17\r\nG0 X0 Y0");
    dlg->setFinishData("M5\r\nM30\r\n");
    // The folders are typed with spaces and an empty entry. They are stored and loaded back as
    // "/nc/subs;/nc/common", trimmed and with the empty part dropped.
    QTest::keyClicks(dlg->txtEmbeddedFolders, " /nc/subs ; ;/nc/common");
    QTest::mouseClick(dlg->Apply, Qt::LeftButton);

    QVERIFY(dlg->isHidden());
    QCOMPARE(dlg->Baud, QString("4800"));
    QCOMPARE(dlg->COM, qint16(3));
    QCOMPARE(m_map.device(3), QString("/dev/ttyUSB7"));
    // Multi-line boxes are stored with each CR LF written as "##". A device key is written for
    // each of the four ports, the untouched ones with their defaults.
    QCOMPARE(fileBytes(iniPath()), QByteArray("[General]\r\n"
                                              "Baudrate=3\r\n"
                                              "COM Port=2\r\n"
                                              "RS422 Mode=0\r\n"
                                              "Embedded Optimiziation=0\r\n"
                                              "Embedded Folders=/nc/subs;/nc/common\r\n"
                                              "BuildNC Optimiziation=1\r\n"
                                              "Finish Code=M5##M30##\r\n"
                                              "Prep Code=G90 G17##G0 X0 Y0\r\n") +
                                       "COM 1 Device=" + PortMap::defaultDevice(1).toLatin1() +
                                       "\r\nCOM 2 Device=" + PortMap::defaultDevice(2).toLatin1() +
                                       "\r\nCOM 3 Device=/dev/ttyUSB7\r\nCOM 4 Device=" +
                                       PortMap::defaultDevice(4).toLatin1() + "\r\n");

    // The next start of the program: a new dialog over the same file, and a
    // port map that knows nothing yet.
    m_map = PortMap();
    frmOptions *next = makeDialog();
    next->LoadStoredOptions();
    QCOMPARE(next->Baud, QString()); // nothing in force before the two calls
    next->GetBaudRate();
    next->GetComPort();
    QCOMPARE(next->Baud, QString("4800"));
    QCOMPARE(next->COM, qint16(3));
    QCOMPARE(m_map.device(3), QString("/dev/ttyUSB7"));
    QCOMPARE(next->ComDevice->currentText(), QString("/dev/ttyUSB7"));
    QVERIFY(!next->RS422->isChecked());
    QVERIFY(!next->chkEmbeddedFiles->isChecked());
    QCOMPARE(next->txtEmbeddedFolders->text(), QString("/nc/subs;/nc/common"));
    QCOMPARE(next->inForce().embeddedFolders, QStringList({"/nc/subs", "/nc/common"}));
    QVERIFY(next->chkBuildNC->isChecked());
    QCOMPARE(next->prepData(), QString("G90 G17\r\nG0 X0 Y0"));
    QCOMPARE(next->finishData(), QString("M5\r\nM30\r\n"));
    QVERIFY(m_host.messages.isEmpty());
}

void tst_frmOptions::defaultsWithoutASettingsFile()
{
    frmOptions *dlg = startedDialog();
    QCOMPARE(dlg->Baud, QString("19200"));
    QCOMPARE(dlg->COM, qint16(1));
    QVERIFY(!dlg->RS422->isChecked());
    QVERIFY(dlg->chkEmbeddedFiles->isChecked());
    QVERIFY(!dlg->chkBuildNC->isChecked());
    QCOMPARE(dlg->prepData(), QString());
    QCOMPARE(m_map.device(1), PortMap::defaultDevice(1));
    // Loading the options and putting them in force must not create the settings file.
    QVERIFY(!QFile::exists(iniPath()));
}

void tst_frmOptions::cancelStoresNothing()
{
    // COM Port index 1 is COM 2, and its device is stored as /dev/ttyACM0. Both must come through
    // a Cancel untouched.
    m_ini->PutInt("COM Port", 1);
    m_ini->PutString("COM 2 Device", "/dev/ttyACM0");
    const QByteArray stored = fileBytes(iniPath());
    frmOptions *dlg = startedDialog();
    dlg->show();

    dlg->ComPort->setCurrentIndex(3);
    dlg->ComDevice->setEditText("/dev/ttyUSB0");
    dlg->BaudRate->setCurrentIndex(0);
    dlg->setPrepData("G91");
    QTest::mouseClick(dlg->Cancel, Qt::LeftButton);

    QVERIFY(dlg->isHidden());
    QCOMPARE(fileBytes(iniPath()), stored);
    // COM and Baud keep what the start put in force, not the unapplied control values (port index
    // 3, rate index 0).
    QCOMPARE(dlg->COM, qint16(2));
    QCOMPARE(dlg->Baud, QString("19200"));
    QCOMPARE(m_map.device(4), PortMap::defaultDevice(4));
    // Unapplied edits stay in the controls until the stored options are
    // loaded again.
    QCOMPARE(dlg->ComPort->currentIndex(), 3);
    dlg->LoadStoredOptions();
    QCOMPARE(dlg->ComPort->currentIndex(), 1);
    QCOMPARE(dlg->ComDevice->currentText(), QString("/dev/ttyACM0"));
    QCOMPARE(dlg->prepData(), QString());
}

// Apply stores its keys together: one that cannot be stored (a device name
// holding a line break) must not leave the keys before it changed and the
// ones after it old.
void tst_frmOptions::applyThatCannotStoreOneKeyStoresNone()
{
    m_ini->PutInt("Baudrate", 5);
    m_ini->PutString("Prep Code", "G90");
    const QByteArray stored = fileBytes(iniPath());
    frmOptions *dlg = shownDialog();

    dlg->BaudRate->setCurrentIndex(2);
    dlg->setPrepData("G91");
    dlg->ComPort->setCurrentIndex(3);
    // The second line of the name looks like another key. The error must name the key being
    // stored, COM 4 Device, and the file must stay byte for byte as before.
    dlg->ComDevice->setEditText("/dev/ttyUSB0\nCOM 1 Device=/dev/pts/9");
    QTest::mouseClick(dlg->Apply, Qt::LeftButton);

    QCOMPARE(fileBytes(iniPath()), stored);
    QCOMPARE(m_host.messages.size(), 1);
    QVERIFY2(m_host.messages.first().text.contains("COM 4 Device"),
             qPrintable(m_host.messages.first().text));
}

void tst_frmOptions::escActsAsCancel()
{
    frmOptions *dlg = makeDialog();
    dlg->show();
    QTest::mouseClick(dlg->OpenPort, Qt::LeftButton);
    QVERIFY(m_port->portOpen());
    // Esc is sent to the TX line edit, so it must reach the dialog from a child with focus. It
    // closes the test port as Cancel does and stores nothing.
    QTest::keyClick(dlg->txtDiagTX, Qt::Key_Escape);
    QVERIFY(dlg->isHidden());
    QVERIFY(!m_port->portOpen());
    QCOMPARE(dlg->OpenPort->text(), QString("Open"));
    QVERIFY(!QFile::exists(iniPath()));
}

void tst_frmOptions::rs422FixesTheBaudRate()
{
    frmOptions *dlg = makeDialog();
    // The rate at index 2 is put in force first. Checking RS422 then switches both the list and
    // Baud to 38400 by itself, with no further GetBaudRate call.
    dlg->BaudRate->setCurrentIndex(2);
    dlg->GetBaudRate();
    dlg->RS422->setChecked(true);
    QCOMPARE(dlg->Baud, QString("38400"));
    QCOMPARE(dlg->BaudRate->currentText(), QString("38400"));
    QVERIFY(!dlg->BaudRate->isEnabled());
    QVERIFY(!dlg->AutoDetect->isEnabled());
    QVERIFY(!dlg->OpenPort->isEnabled());

    // Unchecking re-enables the list and Open but keeps 38400 rather than restoring the earlier
    // rate.
    dlg->RS422->setChecked(false);
    QVERIFY(dlg->BaudRate->isEnabled());
    QVERIFY(dlg->OpenPort->isEnabled());
    QCOMPARE(dlg->BaudRate->currentText(), QString("38400"));
    QCOMPARE(dlg->Baud, QString("38400"));
}

void tst_frmOptions::storedRs422DisablesTheListAtLoad()
{
    // Index 2 is stored with RS422 on. At load the stored mode wins, and 38400 is put in force.
    m_ini->PutInt("Baudrate", 2);
    m_ini->PutInt("RS422 Mode", 1);
    frmOptions *dlg = makeDialog();
    dlg->LoadStoredOptions();
    dlg->GetBaudRate();
    QCOMPARE(dlg->Baud, QString("38400"));
    QVERIFY(dlg->RS422->isChecked());
    QVERIFY(!dlg->BaudRate->isEnabled());
    QVERIFY(!dlg->OpenPort->isEnabled());
}

void tst_frmOptions::storedIndexOutOfRangeGivesDefault_data()
{
    addColumns<int, int, QString, int>({"baudIndex", "comIndex", "baud", "com"});

    // Indices 8 and 3 are the last entries of the rate and port lists (115200 and COM 4). One past
    // them, or a negative index, falls back to 19200 and COM 1.
    QTest::newRow("in range") << 8 << 3 << "115200" << 4;
    QTest::newRow("beyond the lists") << 9 << 4 << "19200" << 1;
    QTest::newRow("negative") << -1 << -1 << "19200" << 1;
}

void tst_frmOptions::storedIndexOutOfRangeGivesDefault()
{
    QFETCH(int, baudIndex);
    QFETCH(int, comIndex);
    QFETCH(QString, baud);
    QFETCH(int, com);
    m_ini->PutInt("Baudrate", qint16(baudIndex));
    m_ini->PutInt("COM Port", qint16(comIndex));
    frmOptions *dlg = startedDialog();
    QCOMPARE(dlg->Baud, baud);
    QCOMPARE(int(dlg->COM), com);
}

void tst_frmOptions::multiLineBoxesUseCrLf()
{
    frmOptions *dlg = makeDialog();
    dlg->show();
    dlg->SSTab1->setCurrentIndex(1);
    dlg->txtPrepData->setFocus();
    QTest::keyClicks(dlg->txtPrepData, "G90");
    // Plain Return and Shift+Return must both come out as CR LF in prepData.
    QTest::keyClick(dlg->txtPrepData, Qt::Key_Return);
    QTest::keyClicks(dlg->txtPrepData, "G17");
    QTest::keyClick(dlg->txtPrepData, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(dlg->txtPrepData, "G40");
    QCOMPARE(dlg->prepData(), QString("G90\r\nG17\r\nG40"));

    // Latin-1 characters outside ASCII and a CR LF go through setFinishData and back unchanged,
    // while the widget itself holds the line breaks without CR.
    const QString latin = QString::fromLatin1("T1\xa0M6\r\n(\xe9)");
    dlg->setFinishData(latin);
    QCOMPARE(dlg->txtFinishData->toPlainText().count('\r'), 0);
    QCOMPARE(dlg->finishData(), latin);
    // Empty lines at the end are kept, not trimmed.
    dlg->setFinishData("\r\n\r\n");
    QCOMPARE(dlg->finishData(), QString("\r\n\r\n"));
}

void tst_frmOptions::clearButtons()
{
    frmOptions *dlg = makeDialog();
    dlg->setPrepData("G90");
    dlg->setFinishData("M30");
    // Each clear button empties only its own box.
    dlg->ClearPrep->click();
    QCOMPARE(dlg->prepData(), QString());
    QCOMPARE(dlg->finishData(), QString("M30"));
    dlg->ClearFinish->click();
    QCOMPARE(dlg->finishData(), QString());
}

void tst_frmOptions::openStrobeFlushClose()
{
    frmOptions *dlg = shownDialog();
    // Rate index 4 and port index 1 give 9600 on COM 2. Open puts both in force and opens with
    // even parity, 7 data bits and 1 stop bit.
    dlg->BaudRate->setCurrentIndex(4);
    dlg->ComPort->setCurrentIndex(1);

    dlg->OpenPort->click();
    QVERIFY(m_port->portOpen());
    QCOMPARE(m_port->commPort(), 2);
    QCOMPARE(m_port->settings(), QString("9600,e,7,1"));
    QCOMPARE(dlg->Baud, QString("9600"));
    QCOMPARE(dlg->COM, qint16(2));
    QCOMPARE(dlg->OpenPort->text(), QString("Close"));
    QCOMPARE(dlg->Diaglbl->text(), QString("Status: Port Open"));
    QVERIFY(dlg->StrobePort->isEnabled());
    QVERIFY(dlg->FlushPort->isEnabled());

    // The reply comes while Strobe waits.
    dlg->txtDiagTX->setText("A");
    // The reply lands 30 ms into Strobe's wait, so the click returns only after the wait has run
    // the event loop and read it.
    QTimer::singleShot(30, this, [this] { m_port->received = "A\r"; });
    dlg->StrobePort->click();
    QCOMPARE(m_port->sent, QByteArray("A"));
    QCOMPARE(dlg->txtDiagRX->text(), QString("A\r"));

    // A reply already waiting is read at once.
    m_port->received = "xyz";
    dlg->StrobePort->click();
    QCOMPARE(dlg->txtDiagRX->text(), QString("xyz"));
    // Each Strobe sends the TX text again, so two clicks have sent "AA". The new reply replaces RX
    // instead of being appended.
    QCOMPARE(m_port->sent, QByteArray("AA"));

    m_port->received = "left over";
    // Flush must empty both boxes and drop the waiting input, and InputLen must be 0 afterwards
    // even though the test set it to 1.
    m_port->setInputLen(1);
    dlg->FlushPort->click();
    QCOMPARE(dlg->txtDiagRX->text(), QString());
    QCOMPARE(dlg->txtDiagTX->text(), QString());
    QCOMPARE(m_port->inputLen(), 0);
    QVERIFY(m_port->received.isEmpty());

    dlg->OpenPort->click();
    QVERIFY(!m_port->portOpen());
    QCOMPARE(dlg->OpenPort->text(), QString("Open"));
    QCOMPARE(dlg->Diaglbl->text(), QString("Status: Port Closed"));
    QVERIFY(!dlg->StrobePort->isEnabled());
    QVERIFY(!dlg->FlushPort->isEnabled());
    QVERIFY(m_host.messages.isEmpty());
}

void tst_frmOptions::strobeWaitEndsWhenThePortCloses()
{
    frmOptions *dlg = makeDialog();
    dlg->show();
    dlg->OpenPort->click();
    dlg->txtDiagTX->setText("A");
    dlg->txtDiagRX->setText("old");
    // Clicking Open, which now reads Close, 30 ms into the wait closes the port. The wait must end
    // on that and leave RX as it was.
    QTimer::singleShot(30, dlg->OpenPort, &QPushButton::click);
    dlg->StrobePort->click();
    QVERIFY(!m_port->portOpen());
    QCOMPARE(dlg->OpenPort->text(), QString("Open"));
    QCOMPARE(dlg->txtDiagRX->text(), QString("old"));
    // A second Strobe is possible again after the first one ended.
    dlg->OpenPort->click();
    m_port->received = "B";
    dlg->StrobePort->click();
    QCOMPARE(dlg->txtDiagRX->text(), QString("B"));
}

void tst_frmOptions::strobeWaitEndsWhenTheDialogIsHidden()
{
    frmOptions *dlg = makeDialog();
    dlg->show();
    dlg->OpenPort->click();
    // Cancel in the middle of the wait hides the dialog and closes the port, and the pending
    // Strobe then returns without a reply.
    QTimer::singleShot(30, dlg->Cancel, &QPushButton::click);
    dlg->StrobePort->click();
    QVERIFY(dlg->isHidden());
    QVERIFY(!m_port->portOpen());
    QCOMPARE(dlg->txtDiagRX->text(), QString());
}

void tst_frmOptions::applyClosesAnOpenTestPort()
{
    frmOptions *dlg = makeDialog();
    dlg->show();
    dlg->OpenPort->click();
    dlg->RS422->setChecked(true); // Open is disabled now; Apply still closes
    dlg->Apply->click();
    QVERIFY(!m_port->portOpen());
    QCOMPARE(dlg->OpenPort->text(), QString("Open"));
    QCOMPARE(dlg->Diaglbl->text(), QString("Status: Port Closed"));
    QVERIFY(!dlg->StrobePort->isEnabled());
    // A fresh clsIniFile reads what Apply wrote: RS422 on, and rate index 6, the index of 38400.
    QCOMPARE(clsIniFile(iniPath()).GetInt("RS422 Mode", 0), qint16(1));
    QCOMPARE(clsIniFile(iniPath()).GetInt("Baudrate", 0), qint16(6));
}

void tst_frmOptions::portFailureWhileStrobing()
{
    frmOptions *dlg = makeDialog();
    dlg->show();
    dlg->OpenPort->click();
    // The armed failure throws at the first input-count poll that Strobe makes.
    m_port->failNextPoll = true;
    dlg->StrobePort->click();
    QCOMPARE(m_host.messages.size(), 1);
    // The message carries the COM 1 default device name from FakePort's deviceName, and the dialog
    // goes back to its closed state.
    QVERIFY(m_host.messages.first().text.contains(PortMap::defaultDevice(1)));
    QVERIFY(m_host.messages.first().text.contains("vanished"));
    QVERIFY(!m_port->portOpen());
    QCOMPARE(dlg->OpenPort->text(), QString("Open"));
    QCOMPARE(dlg->Diaglbl->text(), QString("Status: Port Closed"));
    QVERIFY(!dlg->StrobePort->isEnabled());
    QVERIFY(!dlg->FlushPort->isEnabled());
}

void tst_frmOptions::openMissingDeviceReportsIt()
{
    // A real SerialDevice over the shared map. Its failed open of a missing path must be reported
    // to the host rather than thrown out of the click.
    auto *device = new SerialDevice(&m_map);
    frmOptions *dlg = openedOn(device, "/dev/does-not-exist");

    QCOMPARE(m_host.messages.size(), 1);
    QVERIFY2(m_host.messages.first().text.contains("/dev/does-not-exist"),
             qPrintable(m_host.messages.first().text));
    QCOMPARE(m_host.messages.first().icon, MsgIcon::Critical);
    QCOMPARE(m_host.messages.first().title, QString("NCOrvex"));
    QVERIFY(!device->portOpen());
    QCOMPARE(dlg->OpenPort->text(), QString("Open"));
    QCOMPARE(dlg->Diaglbl->text(), QString("Status: Port Closed"));
    QVERIFY(!dlg->StrobePort->isEnabled());
    QVERIFY(!dlg->FlushPort->isEnabled());
    QVERIFY(dlg->OpenPort->isEnabled());

    // Strobe and Flush stay harmless on the closed port.
    dlg->StrobePort->click();
    dlg->FlushPort->click();
    // QAbstractButton::click does nothing on a disabled button, so the count staying at 1 also
    // shows that both buttons stayed disabled.
    QCOMPARE(m_host.messages.size(), 1);
}

void tst_frmOptions::openDeviceInUseReportsIt()
{
    // PtyMaster provides a pseudo-terminal whose slave path serves SerialDevice as a serial
    // device.
    PtyMaster pty;
    QVERIFY(pty.isValid());
    m_map.setDevice(1, pty.slavePath());
    SerialDevice cncPort(&m_map);
    cncPort.setCommPort(1);
    // A second SerialDevice, standing for the program's own port, holds the device open first. The
    // dialog's open of the same path must fail and leave this one open.
    cncPort.setPortOpen(true);

    auto *device = new SerialDevice(&m_map);
    frmOptions *dlg = openedOn(device, pty.slavePath());

    QCOMPARE(m_host.messages.size(), 1);
    QVERIFY2(m_host.messages.first().text.contains(pty.slavePath()),
             qPrintable(m_host.messages.first().text));
    QVERIFY(!device->portOpen());
    QCOMPARE(dlg->OpenPort->text(), QString("Open"));
    QVERIFY(!dlg->StrobePort->isEnabled());
    QVERIFY(cncPort.portOpen());
}

void tst_frmOptions::strobeThroughARealPort()
{
    PtyMaster pty;
    QVERIFY(pty.isValid());
    auto *device = new SerialDevice(&m_map);
    frmOptions *dlg = openedOn(device, pty.slavePath());
    QVERIFY2(m_host.messages.isEmpty(), qPrintable(m_host.messages.value(0).text));
    QVERIFY(device->portOpen());
    // With nothing stored, the dialog opens at 19200 with even parity, 7 data bits and 1 stop bit.
    QCOMPARE(device->settings(), QString("19200,e,7,1"));

    // The control answers the probe character; should it never arrive, the
    // port is closed after a deadline, which ends the wait and fails below.
    QByteArray heard;
    // Polls the master side every 5 ms, gathering what the dialog sent, and writes "A" back once
    // exactly "A" has arrived.
    QTimer control;
    control.setInterval(5);
    connect(&control, &QTimer::timeout, this, [&] {
        heard += pty.read();
        if (heard == "A") {
            QVERIFY(pty.write("A"));
            control.stop();
        }
    });
    control.start();
    QTimer::singleShot(10000, dlg->OpenPort, &QPushButton::click);
    dlg->txtDiagTX->setText("A");
    dlg->StrobePort->click();
    QCOMPARE(heard, QByteArray("A"));
    QCOMPARE(dlg->txtDiagRX->text(), QString("A"));
    QCOMPARE(dlg->OpenPort->text(), QString("Close"));

    // Cancel closes the real device before cleanup deletes the dialog.
    dlg->Cancel->click();
    QVERIFY(!device->portOpen());
}

QTEST_MAIN(tst_frmOptions)
#include "tst_frmOptions.moc"
