#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "link/PortMap.h"
#include "link/TempFiles.h"
#include "link/TransferStatus.h"
#include "link/UnfinishedTransfers.h"
#include "log/TransferLog.h"

#include <functional>
#include <memory>

class QAction;
class clsIniFile;
class DocumentText;
struct CncLink;
class frmDNC;
class frmOptions;
class frmUpload;
class frmReplace;
class frmSearch;
class frmStatus;
class ToolpathDock;
class frmTransferLog;
class SerialPort;
class QLabel;
class QMdiArea;
class QToolBar;
#include "shell/frmDocument.h"
class ShellDialogs;
class StringTable;
class HelpViewer;

// The main window: documents, menus, toolbar, status bar, the execution
// timer that runs the dialogs' queued commands, and the transfer state.
class frmMain : public QMainWindow
{
    Q_OBJECT
signals:
    // A transfer has ended and its record is in the log.
    void transferLogged();

public:
    struct Config {
        QString iniPath;                      // the INI settings file
        QString commandLine;                  // the whole argument text: a file to open
        ShellDialogs *dialogs = nullptr;      // null: the standard dialogs
        const StringTable *strings = nullptr; // null: the built-in table
        QString helpFile = QStringLiteral("qrc:/ncorvex/help/index.html");
    };

    explicit frmMain(const Config &config, QWidget *parent = nullptr);
    ~frmMain() override;

    // Where this window's transfers are logged (beside its settings file,
    // or in the user's data folder when those are the user's settings).
    QString transferLogPath() const;

    // The Load handling: string table, geometry, stored settings into the
    // dialogs, the command-line file.
    void Load();

    // --- state other parts read and write ---
    qint16 TransferState = 0;
    QList<QPointer<frmDocument>> Documents{nullptr}; // slot 0 is never used
    qint32 DocumentCount = 0;
    qint32 FindPosition = 0;
    QString helpFile;

    // A document window in the first free slot: a new, empty document, or
    // `doc` (already filled) when given. A document that has its file
    // already is named after it, not "Document n".
    frmDocument *NewDocument(frmDocument *doc = nullptr);
    frmDocument *activeDocument() const;
    QList<frmDocument *> openDocuments() const;
    void OpenCommandLineFile();
    // Opens `path` as Open does after its dialog (exists check, reuse of an
    // open window, load).
    void openPath(const QString &path);

    // --- commands ---
    void fileNew();
    void fileOpen();
    void fileClose();
    void fileSave();
    void fileSaveAs();
    void filePrint();
    void editCut();
    void editCopy();
    void editPaste();
    void helpContents();
    void helpSearch();
    void viewToolbar();
    void viewStatusBar();

    // One tick of the execution timer (public so tests tick it themselves).
    void ExecutionTimer_Timer();
    void tbToolBar_ButtonClick(const QString &key);

    // --- the windows' controls, named as the operator's manual names them ---
    QMdiArea *mdiArea = nullptr;
    QToolBar *tbToolBar = nullptr;
    QStatusBar *sbStatusBar = nullptr;
    QTimer ExecutionTimer;
    QAction *mnuFileNew = nullptr, *mnuFileOpen = nullptr, *mnuFileClose = nullptr,
            *mnuFileSave = nullptr, *mnuFileSaveAs = nullptr, *mnuFilePrint = nullptr,
            *mnuFileExit = nullptr;
    QAction *mnuEditCut = nullptr, *mnuEditCopy = nullptr, *mnuEditPaste = nullptr,
            *mnuEditSearch = nullptr, *mnuEditFindNext = nullptr, *mnuEditReplace = nullptr,
            *mnuDownload = nullptr, *mnuUpload = nullptr, *mnuDNC = nullptr;
    QAction *mnuViewToolbar = nullptr, *mnuViewStatusBar = nullptr, *mnuViewOptions = nullptr;
    QAction *mnuViewTransferLog = nullptr;
    QAction *mnuHelpContents = nullptr, *mnuHelpSearchForHelpOn = nullptr, *mnuHelpAbout = nullptr;
    // Toolbar buttons by index 1 to 14 (index 0 unused); separators included.
    QList<QAction *> tbButtons;

    ShellDialogs *dialogs() const { return m_dialogs; }

    // --- the link and the dialogs that hold the settings in force ---
    PortMap portMap;
    SerialPort *MSComm = nullptr;
    TransferStatus transferStatus;
    // Transfers stopped part way, by device, for the life of the program.
    UnfinishedTransfers unfinishedTransfers;
    frmOptions *options() const { return m_options; }
    frmDNC *dncDialog() const { return m_dnc; }
    frmUpload *uploadDialog() const { return m_upload; }
    frmReplace *replaceDialog() const { return m_replace; }
    frmSearch *searchDialog(); // created on first use
    frmStatus *statusWindow() const { return m_status; }
    clsIniFile &ini() { return *m_ini; }

    // Commands that start operations.
    void editFind();
    void editFindNext();
    void editReplace();
    void viewOptions();
    void viewTransferLog();
    void download();
    // The DNC run the execution timer starts when DNCFile is set.
    void runDnc();
    // The upload the execution timer starts when UploadFile is set.
    void upload();
    // True while a transfer runs (TransferState is still 0 during its probe).
    bool linkBusy() const { return m_linkBusy; }
    const TempFiles &tempFiles() const { return m_temp; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildMenus();
    void buildToolbar();
    void buildStatusBar();
    void restoreGeometryFromStore();
    void storeGeometry();
    void showHelp(bool search);
    QAction *addMenuItem(QMenu *menu, const QString &number, const QKeySequence &key,
                         void (frmMain::*slot)());

    bool openInNewDocument(const QString &path, QString *error);
    bool mayOverwrite(const QString &path);
    void runFind();
    // One operation on the CNC link: never on top of a running one, nor on a
    // device the options dialog's diagnostics hold; once it returns, the
    // window closes if that was asked for meanwhile.
    // Runs `operation` on a link and appends its record, `head` filled in
    // with how it ended, to the transfer log.
    void runOnLink(TransferRecord head, const std::function<void(CncLink &)> &operation);
    TransferRecord recordHead(const QString &operation, const QString &program) const;
    void runReplace();
    // A find or replace in the active document. While it runs (a replace
    // yields while it asks) the execution timer starts no other.
    void searchActive(const std::function<void(DocumentText &)> &search);

    Config m_config;
    std::unique_ptr<clsIniFile> m_ini;
    TempFiles m_temp;
    frmOptions *m_options = nullptr;
    frmDNC *m_dnc = nullptr;
    frmReplace *m_replace = nullptr;
    frmUpload *m_upload = nullptr;
    frmSearch *m_search = nullptr;
    frmStatus *m_status = nullptr;
    ToolpathDock *m_toolpath = nullptr;
    frmTransferLog *m_transferLog = nullptr; // made when first asked for
    bool m_linkBusy = false;
    bool m_searching = false;
    bool m_closeWhenIdle = false;
    bool m_statusHiddenByMinimise = false;
    ShellDialogs *m_dialogs = nullptr;
    std::unique_ptr<ShellDialogs> m_ownDialogs;
    QLabel *m_date = nullptr;
    QLabel *m_largeProgram = nullptr; // shown while the active document is a large program
    QLabel *m_time = nullptr;
    QTimer m_clockTimer;
    QPointer<HelpViewer> m_help;
};
