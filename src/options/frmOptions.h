#pragma once

#include "options/LinkOptions.h"

#include <QDialog>
#include <QString>

#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

class BaudRateSearch;
class LoopBackTest;
class clsIniFile;
class PortMap;
class SerialError;
class SerialPort;

// The port, baud rate, 32 MP mode, preparatory and finish lines and the two
// preparation switches. Its controls and Baud/COM are the settings in force
// for the whole program; Apply stores them, Cancel only hides the dialog.
// The diagnostics run on a port of their own (TestComm).
class frmOptions : public QDialog
{
    Q_OBJECT
public:
    // portMap: the map shared with the CNC port; GetComPort puts the device
    // edits in force there. testComm: the diagnostics' port, owned from now on.
    // ini: the settings file (not owned); null: the program's own settings
    // file, opened on first use.
    frmOptions(PortMap *portMap, SerialPort *testComm, clsIniFile *ini = nullptr,
               QWidget *parent = nullptr);
    ~frmOptions() override;

    // The baud rate in force ("300" to "115200") and the port in force (1 to 4).
    QString Baud;
    qint16 COM = 0;

    // Baud from the selected entry of BaudRate; unchanged without a selection.
    void GetBaudRate();
    // COM from the selected entry of ComPort, and the devices typed for
    // COM 1 to COM 4 into the port map.
    void GetComPort();
    // The stored options into the controls (what View > Options reloads).
    // Puts nothing in force: the caller runs GetBaudRate and GetComPort when
    // it wants that.
    void LoadStoredOptions();
    // What the controls and Baud/COM put in force now.
    LinkOptions inForce() const;

    // The two multi-line texts, with CR LF between lines.
    QString prepData() const;
    void setPrepData(const QString &text);
    QString finishData() const;
    void setFinishData(const QString &text);

    SerialPort *TestComm() const { return m_testComm; }

    QTabWidget *SSTab1 = nullptr;
    QComboBox *BaudRate = nullptr;
    QComboBox *ComPort = nullptr;
    // The device of the port selected in ComPort; editable, offering the
    // serial ports the machine has.
    QComboBox *ComDevice = nullptr;
    QPushButton *AutoDetect = nullptr;
    QCheckBox *RS422 = nullptr;
    QLabel *Diaglbl = nullptr;
    QPushButton *StrobePort = nullptr;
    QPushButton *OpenPort = nullptr;
    QPushButton *FlushPort = nullptr;
    QLineEdit *txtDiagTX = nullptr;
    QLineEdit *txtDiagRX = nullptr;
    QPushButton *LoopBack = nullptr;
    QPlainTextEdit *txtPrepData = nullptr;
    QPushButton *ClearPrep = nullptr;
    QPlainTextEdit *txtFinishData = nullptr;
    QPushButton *ClearFinish = nullptr;
    QCheckBox *chkEmbeddedFiles = nullptr;
    // The folders, besides the program's own, embedded files may come from,
    // ";" between them.
    QLineEdit *txtEmbeddedFolders = nullptr;
    QCheckBox *chkBuildNC = nullptr;
    QPushButton *Apply = nullptr;
    QPushButton *Cancel = nullptr;

public slots:
    // Esc, and closing the window by any means, act as Cancel.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildWindow();
    clsIniFile &ini();
    // False, after telling the operator why, when a setting was not written.
    bool SaveOptions();
    void ApplyClick();
    void CancelClick();
    void RS422Click(bool checked);
    void OpenPortClick();
    void LoopBackClick();
    void AutoDetectClick();
    void updateDiagnosticButtons();
    void StrobePortClick();
    void FlushPortClick();
    void showClosedPort();
    void closeTestPort();
    void portFailed(const SerialError &error);
    void refreshDeviceList();
    void showDeviceOf(int index);

    PortMap *m_portMap;
    SerialPort *m_testComm;
    clsIniFile *m_ini;
    std::unique_ptr<clsIniFile> m_ownIni;
    // The device typed for each of COM 1 to COM 4, in force after GetComPort.
    std::array<QString, 4> m_devices;
    bool m_showingDevice = false;
    bool m_strobing = false;
    // The diagnostic running on the test port; one at a time.
    enum class Diagnostic { None, LoopBack, AutoDetect } m_running = Diagnostic::None;
    std::unique_ptr<LoopBackTest> m_loopTest;
    std::unique_ptr<BaudRateSearch> m_autoDetect;
};
