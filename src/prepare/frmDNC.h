#pragma once

#include "prepare/DncChoices.h"
#include "prepare/PrepareNcProgram.h"
#include "search/RequestDialog.h"

#include <QPointer>
#include <QString>

#include <array>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class clsIniFile;
class frmOptions;

// The DNC dialog: how the next DNC run goes. It starts nothing itself:
// Start DNC reads and stores the choices, raises DNCFile and hides the
// dialog; the main window's timer runs the DNC. The main window fills it
// from the settings file once, at start; after that the controls keep the
// operator's last choices, confirmed or not.
class frmDNC : public RequestDialog
{
    Q_OBJECT
public:
    // iniPath: the settings file Start DNC writes; empty for the program's own.
    explicit frmDNC(QWidget *parent = nullptr, const QString &iniPath = QString());
    ~frmDNC() override;

    // The options dialog whose preparatory and finish lines this window
    // shows (copied when it is shown, and when it comes back after they
    // changed there) and whose 32 MP box preparation reads.
    void setOptions(frmOptions *options);

    // --- public members ---
    qint16 DNCOption = 0;          // feed-rate option 0 to 3
    qint16 DNCProtocol = 0;        // 0 Xon/Xoff, 1 Xmodem
    bool DNCStartingBlock = false; // a modal start at txtNWord is requested
    qint16 DNCErrorCheck = 1;      // "Error Checking On CNC Side", 0 or 1
    qint32 DNCLoop = 0;            // runs left when "Run more than once" is checked
    bool DNCFile = false;          // command flag for the main window's timer

    // --- controls ---
    std::array<QRadioButton *, 4> DNCOptions{};
    std::array<QRadioButton *, 2> Protocol{};
    // 0 "Modal Start", 1 "Error Checking On CNC Side", 2 "Run more than
    // once", 3 "Direct Start".
    std::array<QCheckBox *, 4> DLCheckItems{};
    std::array<QLabel *, 3> lblNWord{};
    QLineEdit *txtNWord = nullptr;
    QLineEdit *txtDirect = nullptr;
    QLineEdit *txtLoops = nullptr;
    QPlainTextEdit *txtPrepData = nullptr;
    QPlainTextEdit *txtFinishData = nullptr;
    QPushButton *StartDNC = nullptr;

    // The stored choices into the controls, in the main window's load order.
    void LoadStoredSettings(clsIniFile &ini);
    // The controls as they stand.
    DncChoices choices() const;
    void ReadDncOptions();
    // What the last Start DNC read, as the members and boxes hold it now.
    DncStart started() const;
    void SaveDncOptions();

    // The preparatory and finish lines as this window's boxes hold them, CR LF
    // between lines.
    QString prepData() const;
    QString finishData() const;
    // What program preparation reads, as the controls say now.
    PrepareSettings prepareSettings() const;

protected:
    bool &requested() override { return DNCFile; }
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void DNCOptions_Click(int index);
    void Protocol_Click(int index);
    void DLCheckItems_Click(int index);
    void StartDNC_Click();
    void copyOptionsTexts(bool always);

    QPointer<frmOptions> m_options;
    QButtonGroup *m_optionGroup = nullptr;
    QButtonGroup *m_protocolGroup = nullptr;
    // The options dialog's lines as last copied into the boxes.
    QString m_copiedPrep;
    QString m_copiedFinish;
};
