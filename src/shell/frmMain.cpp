/*
 * The main window: an area of NC program windows with menus, a toolbar, a status bar and a
 * toolpath dock, plus the serial transfers with the control. Menu items and toolbar buttons call
 * command methods. Transfers go through runOnLink, which checks the port, records the transfer and
 * appends the record to the transfer log. Load, called after construction, applies the string
 * table and builds the dialogs. A 100 ms timer polls their request flags to start uploads, DNC
 * runs, finds and replaces. Documents sit in numbered slots from 1 upwards, and a closed window
 * frees its slot.
 */
#include "shell/frmMain.h"

#include "host/Host.h"
#include "link/CncLink.h"
#include "link/DevicesInUse.h"
#include "link/Mp32.h"
#include "link/RunDnc.h"
#include "link/SendToCnc.h"
#include "link/SerialDevice.h"
#include "link/frmStatus.h"
#include "log/TransferRecorder.h"
#include "log/frmTransferLog.h"
#include "nc/SentBlockMarker.h"
#include "nc/ToolpathDock.h"
#include "options/frmOptions.h"
#include "prepare/PrepareHooks.h"
#include "prepare/frmDNC.h"
#include "receive/ReceiveFromCnc.h"
#include "receive/frmUpload.h"
#include "search/SearchOperations.h"
#include "search/frmReplace.h"
#include "search/frmSearch.h"
#include "settings/SettingsCatalogue.h"
#include "settings/clsIniFile.h"
#include "shell/BarCheckMark.h"
#include "shell/DocumentReceiver.h"
#include "shell/DocumentText.h"
#include "shell/FileModule.h"
#include "shell/HelpViewer.h"
#include "shell/Pictures.h"
#include "shell/ShellDialogs.h"
#include "shell/Startup.h"
#include "shell/StringTable.h"
#include "shell/WhenShown.h"
#include "shell/frmAbout.h"
#include "shell/frmDocument.h"

#include <Qsci/qsciprinter.h>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>

namespace
{

// A dialog shown in front of the others, with the focus.
void bringUp(QWidget *dialog)
{
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// Window geometry is stored in twips, 1440 to the inch.
double pixelsPerTwip(const QWidget *w)
{
    const QScreen *screen = w->screen();
    const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
    return dpi / 1440.0;
}

} // namespace

frmMain::frmMain(const Config &config, QWidget *parent)
    : QMainWindow(parent), transferStatus([] { return Host::current().now(); }), m_config(config)
{
    initResources();
    // An empty configured path falls back to the default. The resolved full path then replaces
    // m_config.iniPath, which the dialogs, the About box and the transfer log use afterwards.
    m_ini = std::make_unique<clsIniFile>(config.iniPath.isEmpty() ? clsIniFile::defaultPath()
                                                                  : config.iniPath);
    m_config.iniPath = m_ini->FullPath();
    m_dialogs = config.dialogs;
    // Without dialogs from the configuration, the window owns a standard set. m_ownDialogs keeps
    // that set alive as long as the window.
    if (!m_dialogs) {
        m_ownDialogs = std::make_unique<StandardShellDialogs>();
        m_dialogs = m_ownDialogs.get();
    }
    helpFile = config.helpFile;

    setWindowTitle(QStringLiteral("NCOrvex "));
    setWindowIcon(Pictures::applicationIcon());
    mdiArea = new QMdiArea(this);
    mdiArea->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(mdiArea);

    // Built before the menus, which offer it.
    m_toolpath = new ToolpathDock(this);
    addDockWidget(Qt::RightDockWidgetArea, m_toolpath);
    m_toolpath->hide();
    // The area also reports activations while the window is being torn
    // down, when this is no longer a main window: the handler keeps to the
    // dock and the window it is given.
    connect(mdiArea, &QMdiArea::subWindowActivated, m_toolpath,
            [dock = m_toolpath](QMdiSubWindow *sub) {
                auto *doc = sub ? qobject_cast<frmDocument *>(sub->widget()) : nullptr;
                dock->follow(doc && !doc->isClosed() ? doc->rtfText : nullptr);
            });
    // The dock gets a file source only for a large program. The flag is true while the file on
    // disk does not hold the text as it is shown.
    m_toolpath->setFileOf([](QsciScintilla *editor) -> std::optional<ToolpathDock::FileSource> {
        auto *doc = qobject_cast<frmDocument *>(editor->parentWidget());
        if (!doc || !doc->rtfText->isLargeProgram())
            return std::nullopt;
        return ToolpathDock::FileSource{doc->filePath(), !doc->textIsInFile()};
    });
    buildMenus();
    buildToolbar();
    buildStatusBar();
    new BarCheckMark(mnuViewToolbar, tbToolBar);
    new BarCheckMark(mnuViewStatusBar, sbStatusBar);

    auto *cncPort = new SerialDevice(&portMap, this);
    cncPort->setUser(QStringLiteral("a transfer with the control"));
    // A port on a device server waits for it (connecting, its answers);
    // the operator's stop ends those waits as it ends the transfer's own.
    cncPort->setStopQuery([this] { return transferStatus.TransferCanceled; });
    MSComm = cncPort;
    if (auto *loopHost = dynamic_cast<EventLoopHost *>(&Host::current()))
        loopHost->watch(MSComm, SIGNAL(activity()));
    m_status = new frmStatus(&transferStatus, this);
    transferStatus.setSpecialModeSource(
        [this] { return m_options && m_options->RS422->isChecked(); });

    // The timer starts at once, before Load has built the dialogs. The handler tests each dialog
    // pointer before using it.
    ExecutionTimer.setInterval(100);
    connect(&ExecutionTimer, &QTimer::timeout, this, &frmMain::ExecutionTimer_Timer);
    ExecutionTimer.start();
}

frmMain::~frmMain() = default;

QAction *frmMain::addMenuItem(QMenu *menu, const QString &number, const QKeySequence &key,
                              void (frmMain::*slot)())
{
    QAction *a = menu->addAction(number);
    // An empty key sequence leaves the item without a shortcut. A null slot leaves the item
    // unconnected, for the caller to connect.
    if (!key.isEmpty())
        a->setShortcut(key);
    if (slot)
        connect(a, &QAction::triggered, this, slot);
    return a;
}

void frmMain::buildMenus()
{
    // Captions hold string numbers until the string table replaces them.
    QMenu *file = menuBar()->addMenu(QStringLiteral("1000"));
    mnuFileNew = addMenuItem(file, "1001", QKeySequence(Qt::CTRL | Qt::Key_N), &frmMain::fileNew);
    mnuFileOpen = addMenuItem(file, "1002", QKeySequence(Qt::CTRL | Qt::Key_O), &frmMain::fileOpen);
    mnuFileClose = addMenuItem(file, "1003", {}, &frmMain::fileClose);
    file->addSeparator();
    mnuFileSave = addMenuItem(file, "1004", QKeySequence(Qt::CTRL | Qt::Key_S), &frmMain::fileSave);
    mnuFileSaveAs = addMenuItem(file, "1005", {}, &frmMain::fileSaveAs);
    file->addSeparator();
    mnuFilePrint =
        addMenuItem(file, "1008", QKeySequence(Qt::CTRL | Qt::Key_P), &frmMain::filePrint);
    file->addSeparator();
    mnuFileExit = addMenuItem(file, "1010", {}, nullptr);
    connect(mnuFileExit, &QAction::triggered, this, &QWidget::close);

    QMenu *edit = menuBar()->addMenu(QStringLiteral("1011"));
    // The editor handles Ctrl+X/C/V itself; the items carry the keys in
    // their captions only.
    mnuEditCut = addMenuItem(edit, "1013", {}, &frmMain::editCut);
    mnuEditCopy = addMenuItem(edit, "1014", {}, &frmMain::editCopy);
    mnuEditPaste = addMenuItem(edit, "1015", {}, &frmMain::editPaste);
    edit->addSeparator();
    mnuEditSearch =
        addMenuItem(edit, "1057", QKeySequence(Qt::CTRL | Qt::Key_F), &frmMain::editFind);
    mnuEditFindNext = addMenuItem(edit, "1059", QKeySequence(Qt::Key_F3), &frmMain::editFindNext);
    mnuEditReplace =
        addMenuItem(edit, "1058", QKeySequence(Qt::CTRL | Qt::Key_H), &frmMain::editReplace);
    edit->addSeparator();
    mnuDownload = addMenuItem(edit, "1049", QKeySequence(Qt::Key_F5), nullptr);
    mnuUpload = addMenuItem(edit, "1050", QKeySequence(Qt::Key_F6), nullptr);
    mnuDNC = addMenuItem(edit, "1051", QKeySequence(Qt::Key_F7), nullptr);
    mnuDownload->setEnabled(false);
    mnuDNC->setEnabled(false);
    // These start disabled. Within a timer tick they follow whether a document is active. Upload
    // is not among them and stays enabled.
    for (QAction *a : {mnuEditSearch, mnuEditFindNext, mnuEditReplace, mnuDownload, mnuDNC})
        a->setEnabled(false);
    // The transfer items go through the toolbar handler with the buttons' keys. Menu and button
    // therefore take the same path, including its exception guard.
    connect(mnuDownload, &QAction::triggered, this,
            [this] { tbToolBar_ButtonClick(QStringLiteral("Download")); });
    connect(mnuUpload, &QAction::triggered, this,
            [this] { tbToolBar_ButtonClick(QStringLiteral("Upload")); });
    connect(mnuDNC, &QAction::triggered, this,
            [this] { tbToolBar_ButtonClick(QStringLiteral("Dnc")); });

    QMenu *view = menuBar()->addMenu(QStringLiteral("1017"));
    mnuViewToolbar = addMenuItem(view, "1018", {}, &frmMain::viewToolbar);
    mnuViewToolbar->setCheckable(true);
    mnuViewToolbar->setChecked(true);
    mnuViewStatusBar = addMenuItem(view, "1019", {}, &frmMain::viewStatusBar);
    mnuViewStatusBar->setCheckable(true);
    mnuViewStatusBar->setChecked(true);
    view->addAction(m_toolpath->toggleViewAction());
    mnuViewTransferLog =
        view->addAction(QStringLiteral("Transfer Log"), this, &frmMain::viewTransferLog);
    mnuViewTransferLog->setObjectName(QStringLiteral("mnuViewTransferLog"));
    view->addSeparator();
    mnuViewOptions = addMenuItem(view, "1021", {}, &frmMain::viewOptions);

    QMenu *help = menuBar()->addMenu(QStringLiteral("1023"));
    mnuHelpContents = addMenuItem(help, "1024", QKeySequence(Qt::Key_F9), &frmMain::helpContents);
    mnuHelpSearchForHelpOn = addMenuItem(help, "1025", {}, &frmMain::helpSearch);
    help->addSeparator();
    mnuHelpAbout = addMenuItem(help, "1026", {}, nullptr);
    connect(mnuHelpAbout, &QAction::triggered, this, [this] {
        // A QPointer, so that if the box is destroyed during exec, the delete below sees null
        // instead of a dangling pointer.
        QPointer<frmAbout> about = new frmAbout(this);
        about->settingsPath = m_ini->FullPath();
        about->exec();
        delete about; // the About box lives only while it is shown
    });
}

void frmMain::buildToolbar()
{
    tbToolBar = addToolBar(QStringLiteral("Toolbar"));
    tbToolBar->setObjectName(QStringLiteral("tbToolBar"));
    tbToolBar->setMovable(false);
    tbToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    struct Button {
        const char *key;
        const char *caption;
        const char *tip;
        const char *picture;
    };
    // Rows with a null key become separators. Caption and tip hold string numbers. The three
    // transfer buttons have tip numbers of their own.
    static const Button buttons[] = {
        {"New", "1027", "1027", "New"},         {"Open", "1028", "1028", "Open"},
        {"Save", "1029", "1029", "Save"},       {nullptr, nullptr, nullptr, nullptr},
        {"Print", "1030", "1030", "Print"},     {nullptr, nullptr, nullptr, nullptr},
        {"Cut", "1031", "1031", "Cut"},         {"Copy", "1032", "1032", "Copy"},
        {"Paste", "1033", "1033", "Paste"},     {nullptr, nullptr, nullptr, nullptr},
        {"Download", "1060", "1053", "image1"}, {"Upload", "1061", "1054", "Image21"},
        {"Dnc", "1062", "1055", "Image3"},      {nullptr, nullptr, nullptr, nullptr},
    };
    // A null entry at index 0 makes the list count from 1: buttons[i] lands at index i + 1.
    // Download is therefore at 11 and Dnc at 13, as ExecutionTimer_Timer expects.
    tbButtons = {nullptr};
    for (const Button &b : buttons) {
        QAction *a;
        if (!b.key) {
            a = tbToolBar->addSeparator();
        } else {
            a = tbToolBar->addAction(Pictures::toolbarIcon(QLatin1String(b.picture)),
                                     QLatin1String(b.caption));
            a->setToolTip(QLatin1String(b.tip));
            // The Key property is what tbToolBar_ButtonClick dispatches on. The dock's toggle
            // action, added below, has no such property, so its key reads empty and matches no
            // command.
            a->setProperty("Key", QLatin1String(b.key));
        }
        tbButtons.append(a);
    }
    tbToolBar->addAction(m_toolpath->toggleViewAction());
    connect(tbToolBar, &QToolBar::actionTriggered, this,
            [this](QAction *a) { tbToolBar_ButtonClick(a->property("Key").toString()); });
}

void frmMain::buildStatusBar()
{
    sbStatusBar = statusBar();
    m_date = new QLabel(this);
    m_time = new QLabel(this);
    // %L1 formats the number with the locale's group separators. The division is whole-number: for
    // example a limit of 3,500,000 bytes shows 3.
    m_largeProgram = new QLabel(QStringLiteral("Large program: shown without colours (over %L1 MB)")
                                    .arg(DocumentText::LargeProgramBytes / (1024 * 1024)),
                                this);
    m_largeProgram->setObjectName(QStringLiteral("largeProgram"));
    m_largeProgram->hide();
    sbStatusBar->addPermanentWidget(m_largeProgram);
    // Bound to the label: activations also come while the window is torn down.
    connect(mdiArea, &QMdiArea::subWindowActivated, m_largeProgram,
            [label = m_largeProgram](QMdiSubWindow *sub) {
                auto *doc = sub ? qobject_cast<frmDocument *>(sub->widget()) : nullptr;
                label->setVisible(doc && doc->rtfText->isLargeProgram());
            });
    sbStatusBar->addPermanentWidget(m_date);
    sbStatusBar->addPermanentWidget(m_time);
    // The same lambda does the first fill and every one-second tick, so the date and time labels
    // are never blank.
    auto update = [this] {
        const QDateTime now = QDateTime::currentDateTime();
        m_date->setText(QLocale().toString(now.date(), QLocale::ShortFormat));
        m_time->setText(QLocale().toString(now.time(), QLocale::ShortFormat));
    };
    update();
    m_clockTimer.setInterval(1000);
    connect(&m_clockTimer, &QTimer::timeout, this, update);
    m_clockTimer.start();
}

void frmMain::Load()
{
    // A table given in the configuration replaces the built-in one.
    ApplyResourceStrings(this, m_config.strings ? *m_config.strings : StringTable::builtIn());
    restoreGeometryFromStore();
    // Stored settings into the dialogs, in the order the dialogs come into
    // being: DNC (with the DNC run), options, upload (with receiving),
    // replace.
    m_dnc = new frmDNC(this, m_config.iniPath);
    m_dnc->LoadStoredSettings(*m_ini);
    // A second serial device, separate from MSComm, for the options dialog's tests. runOnLink
    // refuses a transfer while both hold the same device.
    auto *testComm = new SerialDevice(&portMap);
    testComm->setUser(QStringLiteral("the diagnostics of the Options dialog"));
    m_options = new frmOptions(&portMap, testComm, m_ini.get(), this);
    m_options->LoadStoredOptions();
    m_options->GetBaudRate();
    m_options->GetComPort();
    m_dnc->setOptions(m_options);
    // The upload dialog reads the RS422 box through the lambda each time it asks, not once here.
    m_upload =
        new frmUpload([this] { return m_options->RS422->isChecked(); }, this, m_config.iniPath);
    m_upload->LoadStoredSettings(*m_ini);
    m_replace = new frmReplace(this, m_config.iniPath);
    m_replace->LoadStoredSettings(*m_ini);
    OpenCommandLineFile();
}

void frmMain::restoreGeometryFromStore()
{
    using namespace SettingsCatalogue;
    QSettings store(QSettings::UserScope, UserOrganization, UserApplication);
    const double k = pixelsPerTwip(this);
    const double left = readTwips(store, MainLeft);
    const double top = readTwips(store, MainTop);
    const double width = readTwips(store, MainWidth);
    const double height = readTwips(store, MainHeight);
    // Stored twips are scaled to pixels: at 96 dpi, 1440 twips give 96 px. Width and height are at
    // least 1, so a missing or zero value still gives a valid rectangle.
    QRect bounds(qRound(left * k), qRound(top * k), qMax(1, qRound(width * k)),
                 qMax(1, qRound(height * k)));
    // Bounds stored on a larger screen, or at a smaller scale factor, would
    // leave part of the window, and its normal size, out of reach.
    const QScreen *screen = QGuiApplication::screenAt(bounds.center());
    if (!screen)
        screen = this->screen();
    if (screen) {
        const QRect room = screen->availableGeometry();
        // The size is cut to the free area first, then the corner is clamped. For example, with
        // room 0 to 1919 wide, a 1000 px window at x 1500 moves to x 920 (1920 minus 1000).
        bounds.setSize(bounds.size().boundedTo(room.size()));
        bounds.moveLeft(qBound(room.left(), bounds.left(), room.right() + 1 - bounds.width()));
        bounds.moveTop(qBound(room.top(), bounds.top(), room.bottom() + 1 - bounds.height()));
    }
    setGeometry(bounds);
}

void frmMain::storeGeometry()
{
    // A minimised window's geometry is not its normal bounds, so nothing is stored and the last
    // stored bounds remain.
    if (isMinimized())
        return;
    using namespace SettingsCatalogue;
    QSettings store(QSettings::UserScope, UserOrganization, UserApplication);
    const double k = pixelsPerTwip(this);
    const QRect g = geometry();
    // Pixels are turned back into whole twips and stored as float.
    writeTwips(store, MainLeft, float(qRound(g.x() / k)));
    writeTwips(store, MainTop, float(qRound(g.y() / k)));
    writeTwips(store, MainWidth, float(qRound(g.width() / k)));
    writeTwips(store, MainHeight, float(qRound(g.height() / k)));
}

// ---------------------------------------------------------------- documents

frmDocument *frmMain::NewDocument(frmDocument *doc)
{
    int slot = -1;
    // Slots run from 1 to DocumentCount, and index 0 is never used. The first slot whose window
    // was destroyed or has accepted closing is reused, so "Document n" numbers fill gaps: with
    // documents 1 and 3 open, a new one is "Document 2".
    for (int i = 1; i <= DocumentCount; ++i) {
        if (Documents.at(i).isNull() || Documents.at(i)->isClosed()) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        // With no free slot, the list grows by one and the new document takes the last slot.
        ++DocumentCount;
        Documents.append(nullptr);
        slot = DocumentCount;
    }
    if (!doc)
        doc = new frmDocument(m_dialogs);
    // A program opened from a file is named before its window takes its
    // place: while the main window is still hidden (a file named on the
    // command line), a later rename of the maximised window never reaches
    // the main window's title.
    doc->setCaption(doc->isUntitled() ? QStringLiteral("Document %1").arg(slot) : doc->filePath());
    Documents[slot] = doc;
    // The connection belongs to the dock and carries the editor by value, so later writes reach
    // the dock without looking the document up.
    connect(doc, &frmDocument::textWritten, m_toolpath,
            [dock = m_toolpath, text = doc->rtfText] { dock->textWritten(text); });
    // A document filled after it was placed (a capture from the control)
    // may become a large program then.
    connect(doc->rtfText, &DocumentText::Change, m_largeProgram, [this, doc] {
        // Only the active document may show the label. A change in a background window leaves the
        // label alone.
        if (doc == activeDocument())
            m_largeProgram->setVisible(doc->rtfText->isLargeProgram());
    });
    // The window that was current before the new one decides the new one's size: maximised, or
    // three quarters of the area with at least 300 by 200 pixels.
    QMdiSubWindow *current = mdiArea->currentSubWindow();
    QMdiSubWindow *sub = mdiArea->addSubWindow(doc);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(Pictures::toolbarIcon(QStringLiteral("New")));
    // A program gets the whole area unless the operator has arranged the
    // windows side by side.
    if (!current || current->isMaximized()) {
        sub->showMaximized();
    } else {
        sub->resize(qMax(300, mdiArea->width() * 3 / 4), qMax(200, mdiArea->height() * 3 / 4));
        sub->show();
    }
    mdiArea->setActiveSubWindow(sub);
    doc->rtfText->setFocus();
    return doc;
}

frmDocument *frmMain::activeDocument() const
{
    QMdiSubWindow *sub = mdiArea->currentSubWindow();
    // Falls back to the active sub-window when there is no current one.
    if (!sub)
        sub = mdiArea->activeSubWindow();
    auto *doc = sub ? qobject_cast<frmDocument *>(sub->widget()) : nullptr;
    // A document that has accepted closing counts as none, so commands skip a window that is going
    // away.
    return doc && !doc->isClosed() ? doc : nullptr;
}

QList<frmDocument *> frmMain::openDocuments() const
{
    QList<frmDocument *> list;
    for (int i = 1; i <= DocumentCount; ++i) {
        frmDocument *d = Documents.at(i);
        if (d && !d->isClosed())
            list.append(d);
    }
    return list;
}

void frmMain::openPath(const QString &path)
{
    // Tested first, so a missing file gets its own message rather than a read error.
    if (!FileModule::FileExists(path)) {
        Host::current().message(QStringLiteral("The Requested Filename Does Not Exist"),
                                MsgIcon::Exclamation);
        return;
    }
    // A file that is already open is brought forward instead of being opened twice. The paths are
    // compared as strings, exactly as given.
    for (frmDocument *d : openDocuments()) {
        if (d->filePath() == path) {
            mdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(d->parentWidget()));
            d->rtfText->setFocus();
            return;
        }
    }
    QString error;
    if (!openInNewDocument(path, &error))
        Host::current().message(
            QStringLiteral("Could not open \"%1\": %2").arg(ShownName(path), error),
            MsgIcon::Critical);
}

bool frmMain::openInNewDocument(const QString &path, QString *error)
{
    // Read before the window is placed, so an unreadable file leaves nothing
    // behind. A file shortened during the read is not opened at all: the
    // part read may end anywhere in a block, and would reach the control as
    // the whole program.
    FileModule::FileReader file;
    if (!file.open(path, error))
        return false;
    file.setLineLimit(FileModule::FileReader::LongestLine);
    // The document is held by a unique_ptr until NewDocument takes it, so a failed load destroys
    // it without ever placing a window.
    auto loaded = std::make_unique<frmDocument>(m_dialogs);
    if (!loaded->rtfText->LoadFile(file, error))
        return false;
    loaded->setFilePath(path);
    loaded->setTextInFile();
    frmDocument *doc = NewDocument(loaded.release());
    // Opened text counts as saved, so closing it unedited asks nothing.
    doc->Tag = QStringLiteral("Saved");
    return true;
}

void frmMain::OpenCommandLineFile()
{
    // An argument that names nothing opens nothing and says nothing; one
    // that names something unreadable (a pipe, a device, a folder) is
    // reported once the main window is up and start-up goes on.
    const QString path = m_config.commandLine;
    QString error;
    if (FileModule::FileExists(path) && !openInNewDocument(path, &error))
        whenShown(this, [path, error] {
            Host::current().message(
                QStringLiteral("Could not open \"%1\": %2").arg(ShownName(path), error),
                MsgIcon::Critical);
        });
}

bool frmMain::mayOverwrite(const QString &path)
{
    // Only an existing file asks. Any answer but Yes leaves the caller to abandon the save.
    return !FileModule::FileExists(path) ||
           Host::current().message(QStringLiteral("Overwrite Existing File?"), MsgIcon::Question,
                                   MsgButtons::YesNo) == MsgAnswer::Yes;
}

void frmMain::fileNew()
{
    NewDocument();
}

void frmMain::fileOpen()
{
    const QString path = m_dialogs->openFileName(this, QStringLiteral("Open"));
    if (path.isEmpty())
        return;
    openPath(path);
}

void frmMain::fileClose()
{
    if (frmDocument *doc = activeDocument())
        doc->parentWidget()->close();
}

void frmMain::fileSave()
{
    frmDocument *doc = activeDocument();
    if (!doc)
        return;
    QString path;
    if (!doc->isUntitled()) {
        path = doc->filePath();
    } else {
        path = m_dialogs->saveFileName(this, QStringLiteral("Save"));
        if (path.isEmpty())
            return;
        // Asked only when a new name has just been chosen. Saving to the document's own path never
        // asks.
        if (!mayOverwrite(path))
            return;
        doc->setFilePath(path);
    }
    // The mark changes only after a successful write. writeTo has already reported a failure.
    if (doc->writeTo(path))
        doc->Tag = QStringLiteral("Saved");
}

void frmMain::fileSaveAs()
{
    frmDocument *doc = activeDocument();
    if (!doc)
        return;
    const QString path = m_dialogs->saveFileName(this, QStringLiteral("Save As"));
    if (path.isEmpty())
        return;
    if (!mayOverwrite(path))
        return;
    doc->setFilePath(path);
    // The change mark stays: a document edited before Save As still asks on
    // closing.
    doc->writeTo(path);
}

void frmMain::filePrint()
{
    frmDocument *doc = activeDocument();
    if (!doc)
        return;
    QsciPrinter printer(QPrinter::HighResolution);
    printer.setDocName(doc->caption());
    // The print dialog is told whether a selection exists. A cancelled dialog prints nothing.
    if (!m_dialogs->print(this, &printer, doc->rtfText->SelLength() != 0))
        return;
    doc->rtfText->SelPrint(&printer);
}

void frmMain::editCut()
{
    if (frmDocument *doc = activeDocument())
        doc->rtfText->cutPlain();
}

void frmMain::editCopy()
{
    if (frmDocument *doc = activeDocument())
        doc->rtfText->copyPlain();
}

void frmMain::editPaste()
{
    if (frmDocument *doc = activeDocument())
        doc->rtfText->pastePlain();
}

// ---------------------------------------------------------------- view, help

void frmMain::viewToolbar()
{
    // Reads the check state, which triggering the item has already toggled.
    tbToolBar->setVisible(mnuViewToolbar->isChecked());
}

void frmMain::viewStatusBar()
{
    sbStatusBar->setVisible(mnuViewStatusBar->isChecked());
}

void frmMain::helpContents()
{
    showHelp(false);
}

void frmMain::helpSearch()
{
    showHelp(true);
}

void frmMain::showHelp(bool search)
{
    if (helpFile.isEmpty()) {
        Host::current().message(QStringLiteral("Unable to display Help Contents. There is no "
                                               "Help associated with this project."),
                                MsgIcon::Information, MsgButtons::Ok, windowTitle());
        return;
    }
    // The viewer is built once and reused, and each call opens the help file again. A failure
    // shows the viewer's own error text.
    if (!m_help)
        m_help = new HelpViewer(this);
    QString error;
    if (!m_help->open(helpFile, &error)) {
        Host::current().message(error);
        return;
    }
    m_help->show();
    m_help->raise();
    if (search)
        m_help->startSearch();
}

// ---------------------------------------------------------------- commands

void frmMain::tbToolBar_ButtonClick(const QString &key)
{
    // The buttons that run their menu command as it stands.
    static const std::pair<const char *, void (frmMain::*)()> Commands[] = {
        {"New", &frmMain::fileNew},     {"Open", &frmMain::fileOpen},
        {"Save", &frmMain::fileSave},   {"Print", &frmMain::filePrint},
        {"Cut", &frmMain::editCut},     {"Copy", &frmMain::editCopy},
        {"Paste", &frmMain::editPaste}, {"Download", &frmMain::download},
    };
    // A failure inside a toolbar command ends that command silently.
    try {
        // Keys from the table run their command and return. Upload and Dnc only open their
        // dialogs; the transfer itself starts later from ExecutionTimer_Timer, once the dialog
        // raises its flag. Any other key, such as the empty key of the toolpath toggle, does
        // nothing.
        for (const auto &[name, command] : Commands) {
            if (key == QLatin1String(name)) {
                (this->*command)();
                return;
            }
        }
        if (key == QLatin1String("Upload")) {
            tbToolBar->setEnabled(false);
            bringUp(m_upload);
        } else if (key == QLatin1String("Dnc")) {
            tbToolBar->setEnabled(false);
            bringUp(m_dnc);
        }
    } catch (...) {
    }
}

void frmMain::ExecutionTimer_Timer()
{
    // 1. UploadFile of the upload dialog: receiving from the control.
    // 2. DNCFile of the DNC dialog: the DNC run.
    // 3. SearchFile of the Find dialog, 4. ReplaceFile of the Replace
    // dialog. Their flags fall only after the operation, and a replace
    // asks questions while the timer keeps ticking: never start a second.
    if (m_upload && m_upload->UploadFile) {
        // Each flag is cleared before its transfer starts, so ticks during the transfer do not
        // start it a second time.
        m_upload->UploadFile = false;
        tbToolBar->setEnabled(false);
        upload();
    }
    if (m_dnc && m_dnc->DNCFile) {
        m_dnc->DNCFile = false;
        tbToolBar->setEnabled(false);
        runDnc();
    }
    if (!m_searching) {
        if (m_search && m_search->SearchFile) {
            runFind();
            m_search->SearchFile = false;
        }
        if (m_replace && m_replace->ReplaceFile) {
            runReplace();
            m_replace->ReplaceFile = false;
        }
    }

    // 5. The toolbar follows the transfer state.
    tbToolBar->setEnabled(TransferState == 0);

    // 6. The document commands follow the active document.
    const bool hasDocument = activeDocument() != nullptr;
    for (QAction *a : {mnuEditReplace, mnuEditSearch, mnuEditFindNext, mnuDownload, mnuDNC})
        a->setEnabled(hasDocument);
    // Indexes 11 and 13 are the Download and Dnc buttons, counting the null entry at index 0.
    tbButtons.at(11)->setEnabled(hasDocument);
    tbButtons.at(13)->setEnabled(hasDocument);
}

// ---------------------------------------------------------------- search

frmSearch *frmMain::searchDialog()
{
    // Built on first use, unlike the dialogs that Load builds.
    if (!m_search)
        m_search = new frmSearch(this, m_config.iniPath);
    return m_search;
}

void frmMain::editFind()
{
    frmDocument *doc = activeDocument();
    if (!doc)
        return;
    // The search starts where the selection or cursor is at the moment Find is opened.
    FindPosition = static_cast<qint32>(doc->rtfText->SelStart());
    bringUp(searchDialog());
}

void frmMain::editFindNext()
{
    // Find Next does nothing while a find or replace is still running.
    if (m_searching)
        return;
    searchActive([this](DocumentText &text) {
        SearchOperations::FindNext(text, searchDialog()->findRequest(), FindPosition);
    });
}

void frmMain::editReplace()
{
    if (!activeDocument() || !m_replace)
        return;
    bringUp(m_replace);
}

void frmMain::searchActive(const std::function<void(DocumentText &)> &search)
{
    QPointer<frmDocument> doc = activeDocument();
    if (!doc)
        return;
    // The flag keeps the timer and Find Next from starting another search while this one runs, for
    // example while a replace asks its questions.
    m_searching = true;
    search(*doc->rtfText);
    m_searching = false;
}

void frmMain::runFind()
{
    searchActive([this](DocumentText &text) {
        SearchOperations::FindInDocument(text, m_search->findRequest(), FindPosition);
    });
}

void frmMain::runReplace()
{
    searchActive([this](DocumentText &text) {
        SearchOperations::ReplaceInDocument(text, m_replace->replaceRequest(), FindPosition);
    });
}

// ---------------------------------------------------------------- options, link

void frmMain::viewOptions()
{
    m_options->LoadStoredOptions();
    bringUp(m_options);
}

void frmMain::viewTransferLog()
{
    // Built once. Later calls reload it from the log file before showing it.
    if (!m_transferLog) {
        m_transferLog = new frmTransferLog(
            TransferLog(transferLogPath()),
            [this](QWidget *parent) {
                return m_dialogs->saveFileName(parent, QStringLiteral("Export Transfer Log"));
            },
            this);
        // Every finished transfer reloads the log window, whether or not it is shown.
        connect(this, &frmMain::transferLogged, m_transferLog, &frmTransferLog::reload);
        connect(m_transferLog, &frmTransferLog::exportFailed, this, [](const QString &reason) {
            Host::current().message(QStringLiteral("The transfer log could not be exported.\n") +
                                        reason,
                                    MsgIcon::Critical);
        });
    } else {
        m_transferLog->reload();
    }
    bringUp(m_transferLog);
}

void frmMain::runOnLink(TransferRecord head, const std::function<void(CncLink &)> &operation)
{
    // A second transfer never starts on top of a running one.
    if (m_linkBusy)
        return;
    // The options dialog's test port may hold the same device.
    const QString refusal = DevicesInUse::refusal(portMap.device(m_options->COM), MSComm);
    if (!refusal.isEmpty()) {
        Host::current().message(refusal, MsgIcon::Critical);
        return;
    }
    // Set only after the checks pass, and cleared only after the record is appended. closeEvent
    // therefore sees a running transfer until its log entry exists.
    m_linkBusy = true;
    head.source = QStringLiteral("editor");
    head.port = QStringLiteral("COM%1").arg(m_options->COM);
    head.device = portMap.device(m_options->COM);
    // The recorder and the link live in this frame for the whole operation, which may run nested
    // event loops.
    TransferRecorder recorder(Host::current(), std::move(head));
    CncLink link{*MSComm, recorder, transferStatus, TransferState, m_temp};
    recorder.watch(link);
    link.unfinished = &unfinishedTransfers;
    operation(link);
    QString logError;
    // A failed log write is only reported on the status bar; the transfer itself has already
    // ended.
    if (!TransferLog(transferLogPath()).append(recorder.finish(link), &logError))
        sbStatusBar->showMessage(
            QStringLiteral("The transfer log could not be written: %1").arg(logError));
    emit transferLogged();
    m_linkBusy = false;
    // A close requested during the transfer runs from the event loop, after this frame has
    // returned.
    if (m_closeWhenIdle)
        QTimer::singleShot(0, this, &QWidget::close);
}

TransferRecord frmMain::recordHead(const QString &operation, const QString &program) const
{
    TransferRecord r;
    r.operation = operation;
    // The protocol is taken from the RS422 box. runDnc may still change it to xmodem.
    r.protocol =
        m_options->RS422->isChecked() ? QStringLiteral("rs422") : QStringLiteral("xonxoff");
    r.program = program;
    return r;
}

QString frmMain::transferLogPath() const
{
    return TransferLog::besideSettings(m_config.iniPath);
}

namespace
{

// The document may be closed while a transfer yields before saving it.
SaveDocument savePlainText(QPointer<frmDocument> doc)
{
    return [doc](const QString &path, QString *error) {
        if (!doc) {
            *error = QStringLiteral("the document was closed");
            return false;
        }
        return doc->rtfText->SaveFile(path, error);
    };
}

// Where the document's embedded files may come from: its own folder (none
// while it was never saved) and the folders the options list.
EmbeddedFile::AllowedFolders embeddedFolders(const QPointer<frmDocument> &doc,
                                             const frmOptions &options)
{
    return EmbeddedFile::AllowedFolders::forProgram(doc ? doc->filePath() : QString(),
                                                    options.inForce().embeddedFolders);
}

} // namespace

void frmMain::download()
{
    // The toolbar is disabled even when there is no document. The next timer tick enables it again
    // while TransferState is 0.
    tbToolBar->setEnabled(false);
    QPointer<frmDocument> doc = activeDocument();
    if (!doc)
        return;
    runOnLink(recordHead(QStringLiteral("send"), doc ? doc->filePath() : QString()),
              [this, doc](CncLink &link) {
                  // The options in force are read when the link operation runs, not when the
                  // command was given.
                  const SendSettings settings = m_options->inForce().forSending();
                  SendHooks hooks;
                  hooks.SendToCnc32MP = [](CncLink &l, const SendSettings &s,
                                           const SaveDocument &save) { SendToCnc32MP(l, s, save); };
                  hooks.ExpandEmbeddedFiles =
                      PrepareHooks::expandEmbeddedFiles(embeddedFolders(doc, *m_options));
                  // The marker lives only for the duration of the send. It gets a null editor when
                  // the document has been closed.
                  SentBlockMarker marker(m_toolpath, doc ? doc->rtfText : nullptr, link);
                  SendToCnc(link, settings, savePlainText(doc), hooks);
              });
}

void frmMain::runDnc()
{
    QPointer<frmDocument> doc = activeDocument();
    if (!doc)
        return;
    const DncSettings asked =
        MakeDncSettings(m_options->inForce(), m_dnc->choices(), m_dnc->started());
    TransferRecord head = recordHead(QStringLiteral("dnc"), doc->filePath());
    // Without RS422, DNC protocol 1 is recorded as xmodem. Every other combination keeps
    // recordHead's value.
    if (!asked.RS422 && asked.DNCProtocol == 1)
        head.protocol = QStringLiteral("xmodem");
    // For example, 3 passes for a repeated run with DNCLoop 3, and 1 otherwise.
    head.passes = asked.runMoreThanOnce ? asked.DNCLoop : 1;
    head.startBlock = StartBlockOf(m_dnc->choices(), m_dnc->started());
    runOnLink(head, [this, doc, asked](CncLink &link) {
        DncSettings settings = asked;
        DncHooks hooks;
        hooks.ExpandEmbeddedFiles =
            PrepareHooks::expandEmbeddedFiles(embeddedFolders(doc, *m_options));
        // The dialogs as they stand when the run gets to preparing.
        hooks.PrepareNcProgram =
            PrepareHooks::prepareNcProgram([this] { return m_dnc->prepareSettings(); });
        // settings is captured by reference, so Start32MPDnc works on the same settings that
        // RunDnc uses and that are copied back below.
        hooks.Start32MPDnc = [&settings](CncLink &l) { return Start32MPDnc(l, settings); };
        SentBlockMarker marker(m_toolpath, doc ? doc->rtfText : nullptr, link);
        RunDnc(link, settings, savePlainText(doc), hooks);
        // The protocol and loop count, as the run left them, go back into the DNC dialog.
        m_dnc->DNCProtocol = settings.DNCProtocol;
        m_dnc->DNCLoop = settings.DNCLoop;
    });
}

void frmMain::upload()
{
    runOnLink(recordHead(QStringLiteral("receive"), QString()), [this](CncLink &link) {
        ReceiveSettings settings;
        settings.COM = m_options->COM;
        settings.Baud = m_options->Baud;
        settings.RS422 = m_options->RS422->isChecked();
        settings.PUOption = m_upload->PUOption;
        // The receiver gets a maker of new documents and a getter of the active document's editor.
        // The getter returns null when no document is active.
        DocumentReceiver document([this] { return NewDocument()->rtfText; },
                                  [this]() -> DocumentText * {
                                      frmDocument *doc = activeDocument();
                                      return doc ? doc->rtfText : nullptr;
                                  });
        ReceiveFromCnc(link, settings, document);
    });
}

// ---------------------------------------------------------------- life cycle

void frmMain::closeEvent(QCloseEvent *event)
{
    // The transfer loop runs below this event on the stack: cancel it and
    // close once it has cleaned up and returned.
    if (m_linkBusy) {
        event->ignore();
        // A second close while a cancel is pending asks nothing more.
        if (m_closeWhenIdle)
            return;
        if (Host::current().message(QStringLiteral("A transfer to the control is running. "
                                                   "Cancel it and close NCOrvex?"),
                                    MsgIcon::Question, MsgButtons::YesNo) == MsgAnswer::Yes) {
            m_closeWhenIdle = true;
            // As the status window's Cancel does; the hidden window cannot be
            // activated again, which would clear the request.
            transferStatus.cancel();
        }
        return;
    }
    m_closeWhenIdle = false;
    for (frmDocument *doc : openDocuments()) {
        // Each document may ask to save. A Cancel or a failed save keeps the main window open, and
        // documents closed before it stay closed.
        if (!doc->parentWidget()->close()) {
            event->ignore();
            return;
        }
    }
    // Geometry is stored only after every document has closed.
    storeGeometry();
    // findChild reaches an About box that is still open. Null entries are skipped.
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_options, m_dnc, findChild<frmAbout *>(), m_status,
                                          m_upload, m_search, m_replace, m_help})
        if (w)
            w->close();
    event->accept();
}

void frmMain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // The status window follows the main window's minimise and restore
    // while a transfer runs.
    // Only a window that minimising hid comes back: a state change that
    // arrives after the transfer hid its window must not show it again.
    if (event->type() == QEvent::WindowStateChange && TransferState != 0) {
        if (isMinimized()) {
            if (transferStatus.isVisible()) {
                transferStatus.hide();
                m_statusHiddenByMinimise = true;
            }
        } else if (m_statusHiddenByMinimise) {
            m_statusHiddenByMinimise = false;
            transferStatus.show();
        }
    }
}
