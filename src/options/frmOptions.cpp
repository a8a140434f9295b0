/*
 * Builds the options dialog and keeps the choices it puts in force. The widgets hold what the
 * operator is editing, while Baud, COM and the port map change only through GetBaudRate() and
 * GetComPort(), which Apply and each diagnostic call. The device text for each COM lives in
 * m_devices, and the Device box shows the entry of the selected COM. The test port serves one
 * diagnostic at a time (manual Open, Strobe and Flush, the loop-back test, the baud rate search),
 * and m_running and m_strobing record which one holds it. Diagnostics run inside their click
 * handler and yield while they wait, so afterwards each checks through a QPointer that the dialog
 * still exists.
 */
#include "options/frmOptions.h"

#include "host/Host.h"
#include "link/PortMap.h"
#include "link/SerialPort.h"
#include "options/BaudRateSearch.h"
#include "options/LinkOptions.h"
#include "options/LoopBackTest.h"
#include "search/DialogGeometry.h"
#include "settings/SettingsCatalogue.h"
#include "settings/clsIniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QTabWidget>
#include <QTextDocument>
#include <QVBoxLayout>

using namespace SettingsCatalogue;

namespace
{

const QStringList &BaudRates = LinkOptions::baudRates();
const int RS422BaudIndex = LinkOptions::RS422BaudIndex;

const QString CaptionAutoDetect = QStringLiteral("  Auto Detect");
const QString CaptionCancel = QStringLiteral("Cancel");
const QString CaptionOpen = QStringLiteral("Open");
const QString CaptionClose = QStringLiteral("Close");
const QString CaptionStop = QStringLiteral("Stop");

// A stored index outside the list would leave the list without a selection
// and the baud rate or port in force empty; the default is the sound reading.
void selectStored(QComboBox *list, qint16 stored, qint16 fallback)
{
    list->setCurrentIndex(stored >= 0 && stored < list->count() ? stored : fallback);
}

QString withCrLf(const QPlainTextEdit *box)
{
    // Raw text keeps the operator's bytes (a no-break space stays one);
    // every line break of the box is a paragraph or line separator.
    QString t = box->document()->toRawText();
    // Two lines G90 and M30 come out as G90 CR LF M30; no CR LF follows the last line.
    t.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    t.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    return t;
}

QPushButton *button(const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    // Enter in a text box must not fire a diagnostic.
    b->setAutoDefault(false);
    return b;
}

} // namespace

// The dialog becomes the test port's parent, so the port lives as long as the dialog. The four
// device texts start from the port map, or from the defaults when there is none.
frmOptions::frmOptions(PortMap *portMap, SerialPort *testComm, clsIniFile *ini, QWidget *parent)
    : QDialog(parent), m_portMap(portMap), m_testComm(testComm), m_ini(ini)
{
    if (m_testComm) {
        m_testComm->setParent(this);
        // The diagnostics wait on this port: wake them as soon as it stirs.
        if (auto *loopHost = dynamic_cast<EventLoopHost *>(&Host::current()))
            loopHost->watch(m_testComm, SIGNAL(activity()));
    }
    for (int com = 1; com <= 4; ++com)
        m_devices[com - 1] = m_portMap ? m_portMap->device(com) : PortMap::defaultDevice(com);
    buildWindow();
    // The diagnostics and their hooks exist only with a test port. The hooks reach widgets, so
    // they are set after buildWindow().
    if (m_testComm) {
        m_loopTest = std::make_unique<LoopBackTest>(*m_testComm, Host::current());
        m_autoDetect = std::make_unique<BaudRateSearch>(*m_testComm, Host::current());
        m_loopTest->showStatus = [this](const QString &text) { Diaglbl->setText(text); };
        m_loopTest->showSent = [this](const QByteArray &c) {
            txtDiagTX->setText(QString::fromLatin1(c));
        };
        m_loopTest->showReceived = [this](const QByteArray &c) {
            txtDiagRX->setText(QString::fromLatin1(c));
        };
        // The search picks a rate by selecting it in the list. GetBaudRate() puts it in force, and
        // the returned Baud is the text the search opens the port at.
        m_autoDetect->selectRate = [this](int index) {
            BaudRate->setCurrentIndex(index);
            GetBaudRate();
            return Baud;
        };
        // Gives the button its caption back as soon as the search is over, before its closing
        // message.
        m_autoDetect->ended = [this] { AutoDetect->setText(CaptionAutoDetect); };
    }
}

frmOptions::~frmOptions()
{
    // Closes the test port if a diagnostic left it open.
    closeTestPort();
}

void frmOptions::buildWindow()
{
    setWindowTitle(QStringLiteral("NCOrvex Options"));
    // Kept above the editor, and without a close box: Apply and Cancel are
    // the ways out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowStaysOnTopHint);
    // Non-modal, so the editor stays usable while the dialog is up.
    setModal(false);

    SSTab1 = new QTabWidget(this);
    SSTab1->setUsesScrollButtons(false);

    // Communication
    auto *commPage = new QWidget;
    auto *portBox = new QGroupBox(QStringLiteral("COM Port Settings"), commPage);
    BaudRate = new QComboBox(portBox);
    BaudRate->addItems(BaudRates);
    ComPort = new QComboBox(portBox);
    ComPort->addItems({"COM 1", "COM 2", "COM 3", "COM 4"});
    ComDevice = new QComboBox(portBox);
    ComDevice->setEditable(true);
    // Typed text is not added to the list; the edit-text handler below keeps it in m_devices.
    ComDevice->setInsertPolicy(QComboBox::NoInsert);
    ComDevice->setToolTip(QStringLiteral("A serial device, or a device server on the network: "
                                         "rfc2217://HOST:PORT or socket://HOST:PORT"));
    AutoDetect = button(CaptionAutoDetect, portBox);
    AutoDetect->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    RS422 = new QCheckBox(QStringLiteral("32 MP Mode (RS-422)"), portBox);
    auto *portGrid = new QGridLayout(portBox);
    portGrid->addWidget(new QLabel(QStringLiteral("Baudrate:"), portBox), 0, 0);
    portGrid->addWidget(BaudRate, 0, 1);
    portGrid->addWidget(AutoDetect, 0, 2, 2, 1);
    portGrid->addWidget(new QLabel(QStringLiteral("COM Port:"), portBox), 1, 0);
    portGrid->addWidget(ComPort, 1, 1);
    portGrid->addWidget(new QLabel(QStringLiteral("Device:"), portBox), 2, 0);
    portGrid->addWidget(ComDevice, 2, 1, 1, 2);
    portGrid->addWidget(RS422, 3, 0, 1, 3);
    portGrid->setColumnStretch(1, 1);

    auto *diagBox = new QGroupBox(QStringLiteral("Diagnostic"), commPage);
    Diaglbl = new QLabel(QStringLiteral("Status: Port Closed"), diagBox);
    StrobePort = button(QStringLiteral("Strobe"), diagBox);
    StrobePort->setEnabled(false);
    OpenPort = button(CaptionOpen, diagBox);
    FlushPort = button(QStringLiteral("Flush"), diagBox);
    FlushPort->setEnabled(false);
    txtDiagTX = new QLineEdit(diagBox);
    txtDiagRX = new QLineEdit(diagBox);
    LoopBack = button(QStringLiteral("Loop Back Test"), diagBox);
    txtDiagTX->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('M')) * 8);
    txtDiagRX->setMinimumWidth(txtDiagTX->minimumWidth());
    auto *diagGrid = new QGridLayout;
    diagGrid->addWidget(Diaglbl, 0, 0, 1, 3);
    diagGrid->addWidget(StrobePort, 1, 0);
    diagGrid->addWidget(OpenPort, 1, 1);
    diagGrid->addWidget(FlushPort, 1, 2);
    diagGrid->addWidget(LoopBack, 2, 0, 1, 3);
    auto *lineGrid = new QGridLayout;
    lineGrid->addWidget(new QLabel(QStringLiteral("TX:"), diagBox), 0, 0);
    lineGrid->addWidget(txtDiagTX, 0, 1);
    lineGrid->addWidget(new QLabel(QStringLiteral("RX:"), diagBox), 1, 0);
    lineGrid->addWidget(txtDiagRX, 1, 1);
    lineGrid->setRowStretch(2, 1);
    auto *diagLayout = new QHBoxLayout(diagBox);
    diagLayout->addLayout(diagGrid);
    diagLayout->addSpacing(fontMetrics().height());
    diagLayout->addLayout(lineGrid, 1);

    auto *commLayout = new QVBoxLayout(commPage);
    commLayout->addWidget(portBox);
    commLayout->addWidget(diagBox);
    commLayout->addStretch();
    SSTab1->addTab(commPage, QStringLiteral("Communication"));

    // Preparatory and finish lines
    auto linesPage = [this](QPlainTextEdit **box, QPushButton **clear, const QString &hint) {
        auto *page = new QWidget;
        *box = new QPlainTextEdit(page);
        (*box)->setLineWrapMode(QPlainTextEdit::NoWrap);
        (*box)->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        (*box)->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        *clear = button(QStringLiteral("Clear"), page);
        auto *layout = new QVBoxLayout(page);
        layout->addWidget(*box);
        layout->addWidget(new QLabel(hint, page));
        auto *row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(*clear);
        layout->addLayout(row);
        return page;
    };
    SSTab1->addTab(linesPage(&txtPrepData, &ClearPrep,
                             QStringLiteral("Enter any Preparatory NC-Code in the box above.")),
                   QStringLiteral("Preparatory Lines"));
    SSTab1->addTab(linesPage(&txtFinishData, &ClearFinish,
                             QStringLiteral("Enter any Completion NC-Code in the box above.")),
                   QStringLiteral("Finish Lines"));

    // Optimizations
    auto *optPage = new QWidget;
    auto *optBox = new QGroupBox(QStringLiteral("NC Orvex Optimizations"), optPage);
    chkEmbeddedFiles = new QCheckBox(QStringLiteral("Disable Embedded Files."), optBox);
    // Checked until LoadStoredOptions() sets the stored choice.
    chkEmbeddedFiles->setChecked(true);
    txtEmbeddedFolders = new QLineEdit(optBox);
    txtEmbeddedFolders->setToolTip(
        QStringLiteral("Embedded files come from the program's own folder and its subfolders, "
                       "and from these folders and theirs; hidden files and folders never"));
    auto *foldersLabel = new QLabel(QStringLiteral("Embedded files also from (folders, \";\" "
                                                   "between them):"),
                                    optBox);
    foldersLabel->setBuddy(txtEmbeddedFolders);
    chkBuildNC = new QCheckBox(QStringLiteral("Disable Preparatory and Finish Line Data"), optBox);
    auto *optBoxLayout = new QVBoxLayout(optBox);
    optBoxLayout->addWidget(chkEmbeddedFiles);
    optBoxLayout->addWidget(foldersLabel);
    optBoxLayout->addWidget(txtEmbeddedFolders);
    optBoxLayout->addWidget(chkBuildNC);
    auto *optLayout = new QVBoxLayout(optPage);
    optLayout->addWidget(optBox);
    optLayout->addStretch();
    SSTab1->addTab(optPage, QStringLiteral("Optimizations"));

    Apply = button(QStringLiteral("Apply"), this);
    Cancel = button(QStringLiteral("Cancel"), this);
    DialogGeometry::contentAboveButtons(this, SSTab1, {Apply, Cancel});

    // 5550 x 5415 twips at the screen's logical resolution.
    // 5550 x 5415 twips at the screen's logical resolution, or what the
    // controls need with the fonts in use.
    resize(QSize(5550 * logicalDpiX() / 1440, 5415 * logicalDpiY() / 1440).expandedTo(sizeHint()));

    // The defaults show until LoadStoredOptions() fills in the stored choices.
    selectStored(BaudRate, Baudrate.defaultInt, Baudrate.defaultInt);
    selectStored(ComPort, SettingsCatalogue::ComPort.defaultInt,
                 SettingsCatalogue::ComPort.defaultInt);
    refreshDeviceList();
    // Done after the list is filled, so the Device box holds the default COM's device text.
    showDeviceOf(ComPort->currentIndex());

    connect(ComPort, &QComboBox::currentIndexChanged, this, &frmOptions::showDeviceOf);
    // Typing in the Device box stores the trimmed text for the selected COM. While m_showingDevice
    // is set, the change comes from the dialog itself and is not stored.
    connect(ComDevice, &QComboBox::editTextChanged, this, [this](const QString &text) {
        const int i = ComPort->currentIndex();
        if (!m_showingDevice && i >= 0 && i < 4)
            m_devices[i] = text.trimmed();
    });
    // Connected to toggled, not clicked, so setChecked() from LoadStoredOptions() runs
    // RS422Click() too.
    connect(RS422, &QCheckBox::toggled, this, &frmOptions::RS422Click);
    connect(Apply, &QPushButton::clicked, this, &frmOptions::ApplyClick);
    connect(Cancel, &QPushButton::clicked, this, &frmOptions::CancelClick);
    connect(OpenPort, &QPushButton::clicked, this, &frmOptions::OpenPortClick);
    connect(StrobePort, &QPushButton::clicked, this, &frmOptions::StrobePortClick);
    connect(FlushPort, &QPushButton::clicked, this, &frmOptions::FlushPortClick);
    connect(LoopBack, &QPushButton::clicked, this, &frmOptions::LoopBackClick);
    connect(AutoDetect, &QPushButton::clicked, this, &frmOptions::AutoDetectClick);
    connect(ClearPrep, &QPushButton::clicked, txtPrepData, &QPlainTextEdit::clear);
    connect(ClearFinish, &QPushButton::clicked, txtFinishData, &QPlainTextEdit::clear);
}

clsIniFile &frmOptions::ini()
{
    // Without a file from the caller, the dialog makes its own file once and owns it.
    if (!m_ini) {
        m_ownIni = std::make_unique<clsIniFile>();
        m_ini = m_ownIni.get();
    }
    return *m_ini;
}

void frmOptions::GetBaudRate()
{
    const int i = BaudRate->currentIndex();
    // No selection (-1) leaves the previous Baud in force.
    if (i >= 0 && i < BaudRates.size())
        Baud = BaudRates.at(i);
}

void frmOptions::GetComPort()
{
    // List entries 0 to 3 are COM 1 to COM 4. Every device text goes into the port map, not only
    // the selected COM's.
    COM = qint16(ComPort->currentIndex() + 1);
    if (m_portMap)
        for (int com = 1; com <= 4; ++com)
            m_portMap->setDevice(com, m_devices[com - 1]);
}

void frmOptions::LoadStoredOptions()
{
    // Fills the widgets only; Baud, COM and the port map stay as they were until Apply or a
    // diagnostic.
    const LinkOptions stored = LinkOptions::read(ini());
    BaudRate->setCurrentIndex(stored.baudIndex);
    ComPort->setCurrentIndex(stored.COM - 1);
    // Set after the rate: a checked box fires RS422Click(), which selects the fixed rate and locks
    // the list.
    RS422->setChecked(stored.RS422);
    setPrepData(stored.prepData);
    setFinishData(stored.finishData);
    chkEmbeddedFiles->setChecked(stored.embeddedFilesDisabled);
    txtEmbeddedFolders->setText(LinkOptions::joinFolders(stored.embeddedFolders));
    chkBuildNC->setChecked(stored.prepDisabled);
    m_devices = stored.devices;
    // Selecting the COM above showed the old device texts, so they are shown again now that
    // m_devices holds the stored ones.
    showDeviceOf(ComPort->currentIndex());
}

LinkOptions frmOptions::inForce() const
{
    // baudIndex, the switches and the lines come from the widgets. COM and Baud are the values
    // last put in force, which may differ from the current selection.
    LinkOptions o;
    o.COM = COM;
    o.baudIndex = qint16(BaudRate->currentIndex());
    o.Baud = Baud;
    o.RS422 = RS422->isChecked();
    o.embeddedFilesDisabled = chkEmbeddedFiles->isChecked();
    o.embeddedFolders = LinkOptions::splitFolders(txtEmbeddedFolders->text());
    o.prepDisabled = chkBuildNC->isChecked();
    o.prepData = prepData();
    o.finishData = finishData();
    o.devices = m_devices;
    return o;
}

QString frmOptions::prepData() const
{
    return withCrLf(txtPrepData);
}

void frmOptions::setPrepData(const QString &text)
{
    txtPrepData->setPlainText(text);
}

QString frmOptions::finishData() const
{
    return withCrLf(txtFinishData);
}

void frmOptions::setFinishData(const QString &text)
{
    txtFinishData->setPlainText(text);
}

bool frmOptions::SaveOptions()
{
    clsIniFile &file = ini();
    const auto number = [](qint16 n) { return QString::number(n); };
    // All entries go into one PutStrings() call. The COM is stored 0-based, as read() expects. The
    // folder text is normalised on the way, so " a ; ;b" is stored as "a;b".
    QList<QPair<QString, QString>> entries = {
        {QLatin1String(Baudrate.key), number(qint16(BaudRate->currentIndex()))},
        {QLatin1String(SettingsCatalogue::ComPort.key), number(qint16(ComPort->currentIndex()))},
        {QLatin1String(RS422Mode.key), number(RS422->isChecked() ? 1 : 0)},
        {QLatin1String(EmbeddedOptimization.key), number(chkEmbeddedFiles->isChecked() ? 1 : 0)},
        {QLatin1String(EmbeddedFolders.key),
         LinkOptions::joinFolders(LinkOptions::splitFolders(txtEmbeddedFolders->text()))},
        {QLatin1String(BuildNCOptimization.key), number(chkBuildNC->isChecked() ? 1 : 0)},
        {QLatin1String(FinishCode.key), EncodeLineBreaks(finishData())},
        {QLatin1String(PrepCode.key), EncodeLineBreaks(prepData())}};
    for (int com = 1; com <= 4; ++com)
        entries.append({QLatin1String(comDevice(com).key), m_devices[com - 1]});
    const bool ok = file.PutStrings(entries);
    // The operator is told and the result is returned; Apply carries on either way.
    if (!ok)
        Host::current().message(
            QStringLiteral("The options were not saved. %1").arg(file.LastError()),
            MsgIcon::Critical);
    return ok;
}

void frmOptions::ApplyClick()
{
    // Saved first, then put in force, then the diagnostics are ended and the dialog hidden.
    SaveOptions();
    GetBaudRate();
    GetComPort();
    CancelClick();
}

void frmOptions::CancelClick()
{
    // A search keeps the port open under the caption "Open": a click on
    // Open would open it a second time. Put away, the dialog ends it.
    if (m_running == Diagnostic::AutoDetect)
        AutoDetectClick();
    else if (m_testComm && m_testComm->portOpen())
        OpenPortClick();
    hide();
}

void frmOptions::reject()
{
    // Esc takes the Cancel path: diagnostics end and the dialog is only hidden.
    CancelClick();
}

void frmOptions::RS422Click(bool checked)
{
    // Checking puts the fixed rate in force at once. Unchecking only unlocks the list and leaves
    // that rate selected.
    if (checked) {
        Baud = BaudRates.at(RS422BaudIndex);
        BaudRate->setCurrentIndex(RS422BaudIndex);
    }
    BaudRate->setEnabled(!checked);
    updateDiagnosticButtons();
}

void frmOptions::updateDiagnosticButtons()
{
    // One diagnostic at a time on the test port. The 32 MP mode fixes the
    // rate, so neither the search nor Open has anything to do then; a
    // running search keeps its button, which cancels it.
    const bool rs422 = RS422->isChecked();
    // A strobe waiting for its answer counts as busy, and without a test port nothing is idle.
    const bool idle = m_running == Diagnostic::None && !m_strobing && m_testComm;
    const bool searching = m_running == Diagnostic::AutoDetect;
    AutoDetect->setEnabled(searching || (idle && !rs422));
    LoopBack->setEnabled(idle);
    // Outside the 32 MP mode, Open stays usable during the loop-back test and a strobe. Its
    // caption is then Stop or Close, and closing the port ends either wait.
    OpenPort->setEnabled(!rs422 && !searching);
}

void frmOptions::showClosedPort()
{
    Diaglbl->setText(QStringLiteral("Status: Port Closed"));
    StrobePort->setEnabled(false);
    FlushPort->setEnabled(false);
    OpenPort->setText(CaptionOpen);
}

void frmOptions::closeTestPort()
{
    if (!m_testComm)
        return;
    // Closed only if open, so the destructor and failure paths do nothing with a port already
    // closed.
    if (m_testComm->portOpen())
        closeRegardless(*m_testComm);
}

void frmOptions::portFailed(const SerialError &error)
{
    // The port is closed and shown closed before the message, so the dialog is consistent while
    // the operator reads it.
    closeTestPort();
    showClosedPort();
    QString text = error.text();
    const QString device = m_testComm ? m_testComm->deviceName() : QString();
    if (!device.isEmpty() && !text.contains(device))
        text = device + QStringLiteral(": ") + text;
    Host::current().message(text, MsgIcon::Critical);
}

void frmOptions::OpenPortClick()
{
    // Ignored during a search, which holds the port.
    if (!m_testComm || m_running == Diagnostic::AutoDetect)
        return;
    GetBaudRate();
    GetComPort();
    // The caption decides the action. Open opens at the selected rate with even parity, 7 data
    // bits and 1 stop bit; Close and Stop both close the port.
    const QString caption = OpenPort->text();
    if (caption == CaptionOpen) {
        try {
            m_testComm->setCommPort(COM);
            m_testComm->setSettings(Baud + QStringLiteral(",e,7,1"));
            m_testComm->setPortOpen(true);
        } catch (const SerialError &e) {
            portFailed(e);
            return;
        }
        Diaglbl->setText(QStringLiteral("Status: Port Open"));
        FlushPort->setEnabled(true);
        StrobePort->setEnabled(true);
        OpenPort->setText(CaptionClose);
    } else if (caption == CaptionClose || caption == CaptionStop) {
        showClosedPort();
        closeTestPort();
        // stop() marks the end too, though the closed port alone already ends the test at its next
        // wait.
        if (m_loopTest)
            m_loopTest->stop();
    }
}

void frmOptions::LoopBackClick()
{
    if (!m_testComm || m_running != Diagnostic::None || m_strobing)
        return;
    // chooseWay() shows message boxes, and the dialog can be closed or deleted while they are up.
    QPointer<frmOptions> self(this);
    LoopBackTest::Way way;
    if (!LoopBackTest::chooseWay(Host::current(), RS422->isChecked(), &way))
        return;
    // Something else may have started while the question was up.
    if (!self || m_running != Diagnostic::None || m_strobing)
        return;
    // Marked busy before the run, so the other diagnostic buttons are disabled while it yields.
    m_running = Diagnostic::LoopBack;
    updateDiagnosticButtons();

    // Open's caption becomes Stop: clicking it closes the port, and the test reads that as its
    // end.
    OpenPort->setText(CaptionStop);
    StrobePort->setEnabled(false);
    FlushPort->setEnabled(false);
    GetBaudRate();
    GetComPort();
    // Returns only once the test has ended; the dialog may have been deleted meanwhile.
    m_loopTest->run(way, COM, Baud);
    if (!self)
        return;
    m_running = Diagnostic::None;
    showClosedPort();
    updateDiagnosticButtons();
}

void frmOptions::AutoDetectClick()
{
    if (!m_testComm)
        return;
    if (m_running == Diagnostic::AutoDetect) {
        // A second click asks the search to cancel. The caption comes back at once, and the search
        // stops at its next wait.
        AutoDetect->setText(CaptionAutoDetect);
        m_autoDetect->cancel();
        return;
    }
    if (m_running != Diagnostic::None || m_strobing)
        return;
    QPointer<frmOptions> self(this);
    m_running = Diagnostic::AutoDetect;
    AutoDetect->setText(CaptionCancel);
    // The search closes a port that Open opened; from here on the dialog
    // shows it closed.
    showClosedPort();
    // Only the COM is put in force here; the search selects each rate itself through selectRate.
    GetComPort();
    updateDiagnosticButtons();
    m_autoDetect->run(COM);
    // If the dialog is gone, nothing is touched. Otherwise the port is shown closed, since the
    // search closes it on every ending.
    if (!self)
        return;
    m_running = Diagnostic::None;
    AutoDetect->setText(CaptionAutoDetect);
    showClosedPort();
    updateDiagnosticButtons();
}

void frmOptions::StrobePortClick()
{
    // The port is the running diagnostic's alone.
    if (!m_testComm || m_strobing || m_running != Diagnostic::None || !m_testComm->portOpen())
        return;
    QPointer<frmOptions> self(this);
    m_strobing = true;
    updateDiagnosticButtons();
    try {
        // The TX box text goes out as Latin-1 bytes.
        m_testComm->output(txtDiagTX->text().toLatin1());
        // The control may never answer: the wait ends when the port is
        // closed (Open, Apply, Cancel, Esc) or the dialog is put away.
        while (m_testComm->portOpen() && isVisible() && m_testComm->inBufferCount() == 0) {
            Host::current().yield();
            if (!self)
                return;
        }
        // Reads only if the wait ended because something arrived, not because the port closed or
        // the dialog was hidden.
        if (m_testComm->portOpen() && m_testComm->inBufferCount() > 0)
            txtDiagRX->setText(QString::fromLatin1(m_testComm->input()));
    } catch (const SerialError &e) {
        portFailed(e);
    }
    // Cleared after a port failure too, so the buttons come back.
    m_strobing = false;
    updateDiagnosticButtons();
}

void frmOptions::FlushPortClick()
{
    // During a diagnostic the boxes show its progress and are left alone.
    if (m_running != Diagnostic::None)
        return;
    // The boxes are cleared even when no port is open.
    txtDiagRX->clear();
    txtDiagTX->clear();
    if (!m_testComm || !m_testComm->portOpen())
        return;
    try {
        m_testComm->setInputLen(0);
        m_testComm->input();
    } catch (const SerialError &e) {
        portFailed(e);
    }
}

void frmOptions::showEvent(QShowEvent *event)
{
    // Adapters come and go while the program runs.
    refreshDeviceList();
    QDialog::showEvent(event);
}

void frmOptions::refreshDeviceList()
{
    // Saved and restored around the rebuild, so the text shown, whether typed or chosen, survives
    // it.
    const QString current = ComDevice->currentText();
    QStringList devices;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        devices.append(info.systemLocation());
    devices.sort();
    // The rebuild changes the edit text, and that change must not reach m_devices.
    m_showingDevice = true;
    ComDevice->clear();
    ComDevice->addItems(devices);
    ComDevice->setEditText(current);
    m_showingDevice = false;
}

void frmOptions::showDeviceOf(int index)
{
    // -1 when the list has no selection.
    if (index < 0 || index >= 4)
        return;
    // Shows the COM's stored text without writing it back through the edit-text handler.
    m_showingDevice = true;
    ComDevice->setEditText(m_devices[index]);
    m_showingDevice = false;
}
