/*
 * Tests the main window through MainWindowFixture, covering several behaviours. These include menu
 * and toolbar enabling, how document windows are numbered, opened, saved, closed and printed, and
 * how window geometry and options are stored. They also cover how find, replace, the toolpath dock
 * and the transfer log follow the documents, and how a large program stays editable. Each test
 * gets a fresh fixture in init with the user settings cleared, and cleanup fails the test if the
 * fixture's host counted any unscripted request. Tests queue the host's answers and the file
 * dialog's names before the action that uses them. The helpers in the unnamed namespace measure
 * each visible caption against the room its control has in sight.
 */
#include "ForceAccessibility.h"
#include "MainWindowFixture.h"
#include "TestTables.h"
#include "link/frmStatus.h"
#include "log/frmTransferLog.h"
#include "nc/ToolpathDock.h"
#include "nc/ToolpathJob.h"
#include "nc/ToolpathPanel.h"
#include "nc/ToolpathView.h"
#include "options/frmOptions.h"
#include "prepare/frmDNC.h"
#include "receive/frmUpload.h"
#include "search/frmReplace.h"
#include "search/frmSearch.h"
#include "settings/clsIniFile.h"
#include "shell/DocumentText.h"
#include "shell/SystemReport.h"
#include "shell/frmAbout.h"
#include "shell/frmMain.h"
#include "shell/frmSysInfo.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QSysInfo>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>

#include <algorithm>
#include <memory>

#include <sys/stat.h>

namespace
{

// The part of a control its parents leave in sight: a control that reaches
// past its frame or its window is cut at their edge.
QRect roomInWindow(const QWidget *control, const QWidget *window)
{
    // Starts from the control's rectangle in its parent's coordinates. At each ancestor it is
    // clipped to that ancestor's rect, then shifted into the next parent's coordinates by the
    // ancestor's position. Example: a 100x20 control at (90,0) in a frame 150 wide keeps 60x20.
    QRect room = control->geometry();
    for (const QWidget *p = control->parentWidget(); p; p = p->parentWidget()) {
        room &= p->rect();
        // The loop stops at the window before shifting, so the result stays in window coordinates
        // and leaves out the window's place on screen.
        if (p == window)
            break;
        room.translate(p->pos());
    }
    return room;
}

// The advance of a caption's widest line; an ampersand that marks the
// shortcut letter takes no room.
int textWidth(const QFontMetrics &fm, QString text, bool mnemonic)
{
    if (mnemonic) {
        // Each "&" is replaced by the character after it, so "&System Info..." measures as "System
        // Info..." and "&&" as a single "&".
        static const QRegularExpression marker(QStringLiteral("&(.)"));
        text.replace(marker, QStringLiteral("\\1"));
    }
    int widest = 0;
    // Multi-line captions are as wide as their widest line.
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, fm.horizontalAdvance(line));
    return widest;
}

// Every caption of a window that is cut off with the font in use: the room
// its control has in sight against what its text needs.
QStringList cutCaptions(QWidget *window, const QString &windowName)
{
    // Collects one line per cut caption, naming the window, the control, the caption, the room in
    // sight and the size needed.
    QStringList cut;
    auto check = [&](const QWidget *control, const QString &text, QSize need) {
        const QSize room = roomInWindow(control, window).size();
        // A caption fits only when both its width and its height fit.
        if (room.width() >= need.width() && room.height() >= need.height())
            return;
        // Falls back to the class name when the control has no object name.
        const QString name = control->objectName().isEmpty()
                                 ? QString::fromLatin1(control->metaObject()->className())
                                 : control->objectName();
        cut << QStringLiteral("%1: %2 \"%3\" has %4 x %5, its text needs %6 x %7")
                   .arg(windowName, name, text)
                   .arg(room.width())
                   .arg(room.height())
                   .arg(need.width())
                   .arg(need.height());
    };
    const auto controls = window->findChildren<QWidget *>();
    for (const QWidget *w : controls) {
        // Skips controls that belong to another top-level window, such as a dialog parented here,
        // and controls hidden within this window.
        if (w->window() != window || !w->isVisibleTo(window))
            continue;
        const QFontMetrics fm = w->fontMetrics();
        if (auto *label = qobject_cast<const QLabel *>(w)) {
            const QString text = label->text();
            if (text.isEmpty())
                continue;
            // A wrapped label needs its heightForWidth at its current width, so only its height
            // can fall short.
            if (label->wordWrap()) {
                check(label, text, {label->width(), label->heightForWidth(label->width())});
            } else if (label->textFormat() == Qt::RichText ||
                       (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
                check(label, text, label->sizeHint());
            } else {
                // Plain text needs its widest line plus the margin on both sides, and one font
                // height per line. Example: two lines at font height 15 with no margins need 30.
                const QMargins m = label->contentsMargins();
                const int lines = int(text.count(QLatin1Char('\n'))) + 1;
                check(label, text,
                      {textWidth(fm, text, label->buddy()) + 2 * label->margin() + m.left() +
                           m.right(),
                       lines * fm.height() + 2 * label->margin() + m.top() + m.bottom()});
            }
        } else if (auto *button = qobject_cast<const QPushButton *>(w)) {
            // The style's frame and padding around the caption; the style's
            // least width for a button is a look, not a need of the text.
            const QStyle *style = button->style();
            int frame = 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button) +
                        style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
            // Default buttons reserve room for the default indicator on both sides.
            if (button->autoDefault() || button->isDefault())
                frame += 2 * style->pixelMetric(QStyle::PM_ButtonDefaultIndicator, nullptr, button);
            // Buttons without a caption have nothing to measure.
            if (!button->text().isEmpty())
                check(button, button->text(),
                      {textWidth(fm, button->text(), true) + frame, fm.height() + frame});
        } else if (auto *other = qobject_cast<const QAbstractButton *>(w)) {
            // Check boxes and option buttons: the indicator and its spacing too.
            if (!other->text().isEmpty())
                check(other, other->text(), other->sizeHint());
        } else if (auto *report = qobject_cast<const QPlainTextEdit *>(w)) {
            // A text shown to be read has each line whole in sight.
            if (!report->isReadOnly() || report->horizontalScrollBar()->maximum() == 0)
                continue;
            const QStringList lines = report->toPlainText().split(QLatin1Char('\n'));
            // The widest line only names the report in the listed entry; it is not measured.
            const QString widest = *std::max_element(
                lines.begin(), lines.end(), [&](const QString &a, const QString &b) {
                    return fm.horizontalAdvance(a) < fm.horizontalAdvance(b);
                });
            // Any sideways scroll range makes the need wider than the control itself, so a
            // read-only report that scrolls sideways is always listed.
            check(report, widest,
                  report->size() + QSize(report->horizontalScrollBar()->maximum(), 0));
        }
    }
    return cut;
}

} // namespace

class tst_frmMain : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void enablingFollowsDocumentAndTransferState();
    void toolbarTransferButtonsDisableAtOnce();
    void slotsAreReusedLowestFirst();
    void closePromptAnswers_data();
    void closePromptAnswers();
    void closingMainWindowClosesDocumentsAndCancelStops();
    void commandLineOpen_data();
    void commandLineOpen();
    void openReusesWindowOrReportsMissingFile();
    void openUnreadableFileNamesIt();
    void openThenSaveKeepsEveryByte();
    void onlyRegularFilesAreOpened_data();
    void onlyRegularFilesAreOpened();
    void fileOfTheWindowNotOfTheCaption_data();
    void fileOfTheWindowNotOfTheCaption();
    void saveAsksBeforeOverwriting_data();
    void saveAsksBeforeOverwriting();
    void saveAsKeepsChangeMark();
    void failedSaveReportsAndKeepsChanged();
    void printsToPdf();
    void barCheckMarkFollowsTheBar_data();
    void barCheckMarkFollowsTheBar();
    void emptyHelpSettingShowsMessage();
    void geometryDefaultsAndStore();
    void restoredGeometryFitsTheScreen_data();
    void restoredGeometryFitsTheScreen();
    void appliedOptionsAreInForceInTheNextMainWindow();
    void statusWindowFollowsMinimiseDuringTransfer();
    void findNextBeforeTheDialogWasShown();
    void timerRunsFindAndNeverTwoReplacesAtOnce();
    void captionsFitTheirControls();
    void toolpathDockFollowsTheActiveDocument();
    void transferLogWindow();
    void largeProgramStaysLive();

private:
    // Rebuilt for each test and data row, with its host, dialogs and temporary folder.
    std::unique_ptr<MainWindowFixture<>> m_fx;
};

void tst_frmMain::init()
{
    // The settings are cleared after the fixture is built, so every test starts from the stored
    // defaults.
    m_fx = std::make_unique<MainWindowFixture<>>();
    QSettings(QSettings::UserScope, "NCOrvex", "NCOrvex").clear();
}

void tst_frmMain::cleanup()
{
    // Each test must leave the fixture's host with no unscripted request before the fixture is
    // released.
    QCOMPARE(m_fx->host.unscripted, 0);
    m_fx.reset();
}

void tst_frmMain::enablingFollowsDocumentAndTransferState()
{
    auto main = m_fx->makeMain();
    QList<QAction *> docItems = {main->mnuDownload, main->mnuDNC, main->mnuEditSearch,
                                 main->mnuEditFindNext, main->mnuEditReplace};
    // Before the first tick To CNC and Dnc are off.
    QVERIFY(!main->mnuDownload->isEnabled());
    QVERIFY(!main->mnuDNC->isEnabled());

    // ExecutionTimer_Timer is the tick that updates enabling; calling it directly gives exactly
    // one tick without waiting.
    main->ExecutionTimer_Timer();
    for (QAction *a : docItems)
        QVERIFY(!a->isEnabled());
    // Buttons 11 and 13 need an open document; button 12 and the Upload item stay enabled without
    // one.
    QVERIFY(!main->tbButtons.at(11)->isEnabled());
    QVERIFY(!main->tbButtons.at(13)->isEnabled());
    QVERIFY(main->tbButtons.at(12)->isEnabled());
    QVERIFY(main->mnuUpload->isEnabled());
    QVERIFY(main->tbToolBar->isEnabled());

    main->NewDocument();
    main->ExecutionTimer_Timer();
    for (QAction *a : docItems)
        QVERIFY(a->isEnabled());
    QVERIFY(main->tbButtons.at(11)->isEnabled());
    QVERIFY(main->tbButtons.at(13)->isEnabled());

    // A running transfer disables the whole toolbar, never the menus.
    main->TransferState = 2;
    main->ExecutionTimer_Timer();
    QVERIFY(!main->tbToolBar->isEnabled());
    for (QAction *a : docItems)
        QVERIFY(a->isEnabled());
    main->TransferState = 0;
    main->ExecutionTimer_Timer();
    QVERIFY(main->tbToolBar->isEnabled());
}

void tst_frmMain::toolbarTransferButtonsDisableAtOnce()
{
    auto main = m_fx->makeMain();
    main->NewDocument();
    // The Dnc button disables the toolbar at once, before any tick; the next tick with no transfer
    // running enables it again.
    main->tbToolBar_ButtonClick(QStringLiteral("Dnc"));
    QVERIFY(!main->tbToolBar->isEnabled());
    main->ExecutionTimer_Timer();
    QVERIFY(main->tbToolBar->isEnabled());
    // Separators and unknown keys do nothing.
    main->tbToolBar_ButtonClick(QString());
    QVERIFY(main->tbToolBar->isEnabled());
}

void tst_frmMain::slotsAreReusedLowestFirst()
{
    auto main = m_fx->makeMain();
    for (int i = 0; i < 3; ++i)
        main->NewDocument();
    QStringList captions;
    for (frmDocument *d : main->openDocuments())
        captions << d->caption();
    QCOMPARE(captions, QStringList({"Document 1", "Document 2", "Document 3"}));

    // An unedited new document closes without a question.
    QVERIFY(main->Documents.at(2)->parentWidget()->close());
    QCOMPARE(main->NewDocument()->caption(), QStringLiteral("Document 2"));
    QCOMPARE(main->NewDocument()->caption(), QStringLiteral("Document 4"));
    QCOMPARE(main->DocumentCount, 4);
    QVERIFY(m_fx->host.messages.isEmpty());
}

void tst_frmMain::closePromptAnswers_data()
{
    addColumns<int, bool, QByteArray>({"answer", "closed", "onDisk"});
    QTest::newRow("Yes saves and closes")
        << int(MsgAnswer::Yes) << true << QByteArray("G0 X1\r\nM30");
    QTest::newRow("No closes without saving")
        << int(MsgAnswer::No) << true << QByteArray("G0 X1\r\n");
    QTest::newRow("Cancel keeps the window")
        << int(MsgAnswer::Cancel) << false << QByteArray("G0 X1\r\n");
}

void tst_frmMain::closePromptAnswers()
{
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(QByteArray, onDisk);
    // The file is 7 bytes, "G0 X1" plus CR LF.
    const QString path = m_fx->writeFile("prog.nc", "G0 X1\r\n");
    auto main = m_fx->makeMain();
    main->openPath(path);
    frmDocument *doc = main->activeDocument();
    QVERIFY(doc);
    QCOMPARE(doc->Tag, QStringLiteral("Saved"));
    // Offset 7 is the end of the file, so the typed "M30" is appended after the line end.
    doc->rtfText->setSelStart(7);
    QTest::keyClicks(doc->rtfText, "M30");
    QCOMPARE(doc->Tag, QStringLiteral("Changed"));

    // The answer is queued before close, because the question comes up during close.
    m_fx->host.answer(MsgAnswer(answer));
    // close returns false only for Cancel, which keeps the window.
    QCOMPARE(doc->parentWidget()->close(), closed);
    QCOMPARE(m_fx->host.messages.size(), 1);
    QCOMPARE(m_fx->host.messages[0].text, "Do you want to save changes to '" + path + "' ?");
    QCOMPARE(m_fx->host.messages[0].buttons, MsgButtons::YesNoCancel);
    // Only Yes writes the edited bytes; No and Cancel leave the file as it was.
    QCOMPARE(m_fx->readFile(path), onDisk);
}

void tst_frmMain::closingMainWindowClosesDocumentsAndCancelStops()
{
    auto main = m_fx->makeMain();
    main->NewDocument();
    frmDocument *edited = main->NewDocument();
    QTest::keyClicks(edited->rtfText, "G0");
    // Cancel on the edited document's question stops the whole close. The unedited document had
    // already closed without a question.
    m_fx->host.answer(MsgAnswer::Cancel);
    QVERIFY(!main->close());
    QVERIFY(main->isVisible());
    QCOMPARE(main->openDocuments().size(), 1); // the unedited one closed, the edited stays

    // No discards the edit, so the main window closes with no document left.
    m_fx->host.answer(MsgAnswer::No);
    QVERIFY(main->close());
    QVERIFY(main->openDocuments().isEmpty());
}

void tst_frmMain::commandLineOpen_data()
{
    addColumns<QString, bool>({"argument", "opens"});
    QTest::newRow("existing file") << "prog.nc" << true;
    QTest::newRow("in quotes") << "\"prog.nc\"" << false;
    QTest::newRow("missing file") << "nothere.nc" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_frmMain::commandLineOpen()
{
    QFETCH(QString, argument);
    QFETCH(bool, opens);
    m_fx->writeFile("prog.nc", "%\nO1\n%\n");
    // Builds the argument. An empty row stays empty, a quoted row gets the folder path inside its
    // quotes, and any other row becomes a full path. Example: "\"prog.nc\"" becomes the full path
    // wrapped in quotes, which opens nothing.
    const QString arg = argument.isEmpty() ? QString()
                        : argument.startsWith('"')
                            ? '"' + m_fx->dir.filePath(argument.mid(1, argument.size() - 2)) + '"'
                            : m_fx->dir.filePath(argument);
    auto main = m_fx->makeMain(arg);
    QCOMPARE(main->openDocuments().size(), opens ? 1 : 0);
    // Even the rows that open nothing show no message.
    QVERIFY(m_fx->host.messages.isEmpty());
    if (opens) {
        frmDocument *doc = main->activeDocument();
        QCOMPARE(doc->caption(), arg);
        // The main window names the maximised program from the start, not
        // only after a later action.
        QCOMPARE(main->windowTitle(), QStringLiteral("NCOrvex  - [%1]").arg(arg));
        QCOMPARE(doc->Tag, QStringLiteral("Saved"));
        QCOMPARE(doc->rtfText->bytes(), QByteArray("%\nO1\n%\n"));
        // A document that is open and unedited closes without asking.
        QVERIFY(doc->parentWidget()->close()); // no question
    }
}

void tst_frmMain::openReusesWindowOrReportsMissingFile()
{
    const QString path = m_fx->writeFile("Prog.nc", "G0\r\n");
    auto main = m_fx->makeMain();
    // The three names are taken in order, one per fileOpen call.
    m_fx->dialogs.names = {path, path, m_fx->dir.filePath("missing.nc")};
    main->fileOpen();
    main->NewDocument();
    // The second open of the same path brings back its window instead of adding a third.
    main->fileOpen(); // the same path activates its window
    QCOMPARE(main->openDocuments().size(), 2);
    QCOMPARE(main->activeDocument()->caption(), path);
    // The third name is missing, so an exclamation message appears and no window is added.
    main->fileOpen();
    QCOMPARE(m_fx->host.messages.size(), 1);
    QCOMPARE(m_fx->host.messages[0].text, QStringLiteral("The Requested Filename Does Not Exist"));
    QCOMPARE(m_fx->host.messages[0].icon, MsgIcon::Exclamation);
    QCOMPARE(main->openDocuments().size(), 2);
    QCOMPARE(m_fx->dialogs.titles, QStringList({"Open", "Open", "Open"}));
}

void tst_frmMain::openUnreadableFileNamesIt()
{
    // A folder exists but cannot be read as a program.
    const QString folder = m_fx->dir.filePath("folder.nc");
    QVERIFY(QDir().mkdir(folder));
    auto main = m_fx->makeMain();
    main->openPath(folder);
    QCOMPARE(main->openDocuments().size(), 0);
    QCOMPARE(m_fx->host.messages.size(), 1);
    QVERIFY(m_fx->host.messages[0].text.contains(folder));
}

void tst_frmMain::openThenSaveKeepsEveryByte()
{
    // Mixes CR LF, lone LF and lone CR line ends, then appends every byte value from 0 to 255. Any
    // line-end or encoding change on load or save would then alter the compared bytes.
    QByteArray bytes("%\r\nO1 (CR LF)\r\nG0 X1\nLF only\rlone CR\n\r");
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    const QString path = m_fx->writeFile("mixed.nc", bytes);
    auto main = m_fx->makeMain();
    m_fx->dialogs.names = {path};
    main->fileOpen();
    frmDocument *doc = main->activeDocument();
    QVERIFY(doc);
    QCOMPARE(doc->rtfText->bytes(), bytes);
    main->fileSave(); // titled: no dialog, no question
    QCOMPARE(m_fx->readFile(path), bytes);
    QVERIFY(m_fx->host.messages.isEmpty());

    // Enter in a new document gives CR LF.
    frmDocument *fresh = main->NewDocument();
    QTest::keyClicks(fresh->rtfText, "G0");
    QTest::keyClick(fresh->rtfText, Qt::Key_Return);
    // Return in a new document inserts CR LF.
    QCOMPARE(fresh->rtfText->bytes(), QByteArray("G0\r\n"));
}

void tst_frmMain::onlyRegularFilesAreOpened_data()
{
    addColumns<QString, bool>({"kind", "commandLine"});
    // Each kind, by each way of opening a file.
    const QList<std::pair<const char *, const char *>> kinds{{"fifo", "named pipe"},
                                                             {"/dev/zero", "/dev/zero"}};
    for (const auto &[kind, name] : kinds) {
        QTest::addRow("%s on the command line", name) << QString::fromLatin1(kind) << true;
        QTest::addRow("%s in File > Open", name) << QString::fromLatin1(kind) << false;
    }
}

void tst_frmMain::onlyRegularFilesAreOpened()
{
    QFETCH(QString, kind);
    QFETCH(bool, commandLine);
    QString path = kind;
    if (kind == "fifo") {
        // No writer ever comes: opening it the usual way never returns.
        path = m_fx->dir.filePath("pipe.nc");
        // mkfifo returns 0 on success; the pipe is readable and writable by its owner only.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    // The path goes on the command line only in the command-line rows.
    frmMain main(m_fx->config(commandLine ? path : QString()));
    main.ExecutionTimer.stop();
    bool shownAtMessage = false;
    // whileShown runs while a message is up and records whether the main window was visible at
    // that moment.
    m_fx->host.whileShown = [&] { shownAtMessage = main.isVisible(); };
    main.Load();
    // Start-up goes on, and the message waits for the main window: the
    // splash window, still up while events run, would cover it.
    QCoreApplication::processEvents();
    // No message has come up during start-up yet.
    QVERIFY(m_fx->host.messages.isEmpty());
    main.show();
    if (!commandLine) {
        m_fx->dialogs.names = {path};
        main.fileOpen();
    }
    // Polls for up to five seconds until a message comes up.
    QVERIFY(m_fx->host.waitFor([&] { return !m_fx->host.messages.isEmpty(); }, 5000));
    m_fx->host.whileShown = nullptr;
    QVERIFY(shownAtMessage);
    QCOMPARE(m_fx->host.messages.size(), 1);
    QVERIFY2(m_fx->host.messages[0].text.contains(path), qPrintable(m_fx->host.messages[0].text));
    QVERIFY2(m_fx->host.messages[0].text.contains("not a regular file"),
             qPrintable(m_fx->host.messages[0].text));
    // The rejected file opens no window.
    QCOMPARE(main.openDocuments().size(), 0);
}

void tst_frmMain::fileOfTheWindowNotOfTheCaption_data()
{
    twoWays("viaClosePrompt", "File > Save", "Yes in the close prompt");
}

void tst_frmMain::fileOfTheWindowNotOfTheCaption()
{
    // A relative path that begins with "Document" names a file all the same.
    QFETCH(bool, viaClosePrompt);
    QVERIFY(QDir(m_fx->dir.path()).mkdir("Documents"));
    const QString path = m_fx->writeFile("Documents/p.nc", "G0\r\n");
    // The guard puts back the current directory when the test ends, including an early return from
    // a failed check.
    const auto restore = qScopeGuard([before = QDir::currentPath()] { QDir::setCurrent(before); });
    // The relative path "Documents/p.nc" resolves against the temporary folder.
    QVERIFY(QDir::setCurrent(m_fx->dir.path()));
    auto main = m_fx->makeMain(QStringLiteral("Documents/p.nc"));
    frmDocument *doc = main->activeDocument();
    QVERIFY(doc);
    QCOMPARE(doc->caption(), QStringLiteral("Documents/p.nc"));
    // Offset 4 is the end of "G0\r\n", so "M30" is appended.
    doc->rtfText->setSelStart(4);
    QTest::keyClicks(doc->rtfText, "M30");
    if (viaClosePrompt) {
        m_fx->host.answer(MsgAnswer::Yes);
        QVERIFY(doc->parentWidget()->close());
    } else {
        main->fileSave();
        QCOMPARE(doc->caption(), QStringLiteral("Documents/p.nc"));
        QCOMPARE(doc->Tag, QStringLiteral("Saved"));
    }
    // No file dialog came up: the save used the window's own path even though the caption starts
    // with "Document".
    QVERIFY(m_fx->dialogs.titles.isEmpty());
    QCOMPARE(m_fx->readFile(path), QByteArray("G0\r\nM30"));
}

void tst_frmMain::saveAsksBeforeOverwriting_data()
{
    addColumns<bool, int, bool>({"saveAs", "answer", "written"});
    QTest::newRow("Save, Yes") << false << int(MsgAnswer::Yes) << true;
    QTest::newRow("Save, No") << false << int(MsgAnswer::No) << false;
    QTest::newRow("Save As, Yes") << true << int(MsgAnswer::Yes) << true;
    QTest::newRow("Save As, No") << true << int(MsgAnswer::No) << false;
}

void tst_frmMain::saveAsksBeforeOverwriting()
{
    QFETCH(bool, saveAs);
    QFETCH(int, answer);
    QFETCH(bool, written);
    const QString target = m_fx->writeFile("old.nc", "OLD\r\n");
    auto main = m_fx->makeMain();
    frmDocument *doc = main->NewDocument();
    QTest::keyClicks(doc->rtfText, "NEW");
    m_fx->dialogs.names = {target};
    // The queued answer is for the overwrite question the dialog's name triggers.
    m_fx->host.answer(MsgAnswer(answer));
    // An untitled document takes the path from the dialog for Save as well as for Save As.
    saveAs ? main->fileSaveAs() : main->fileSave();
    QCOMPARE(m_fx->host.messages.size(), 1);
    QCOMPARE(m_fx->host.messages[0].text, QStringLiteral("Overwrite Existing File?"));
    // Only the three typed letters are written, without a line end.
    QCOMPARE(m_fx->readFile(target), written ? QByteArray("NEW") : QByteArray("OLD\r\n"));
    // The caption moves to the file only when it was written.
    QCOMPARE(doc->caption(), written ? target : QStringLiteral("Document 1"));
    QCOMPARE(m_fx->dialogs.titles, QStringList{saveAs ? "Save As" : "Save"});
    // After a plain Save the document counts as saved; Save As is left out here because it keeps
    // the change mark.
    if (written && !saveAs)
        QCOMPARE(doc->Tag, QStringLiteral("Saved"));

    // A titled document saves to its path without any dialog.
    if (written) {
        QTest::keyClicks(doc->rtfText, "2");
        main->fileSave();
        QCOMPARE(m_fx->readFile(target), QByteArray("NEW2"));
        // Still one dialog: once titled, the document saves straight to its path.
        QCOMPARE(m_fx->dialogs.titles.size(), 1);
    }
}

void tst_frmMain::saveAsKeepsChangeMark()
{
    auto main = m_fx->makeMain();
    frmDocument *doc = main->NewDocument();
    QTest::keyClicks(doc->rtfText, "G0");
    m_fx->dialogs.names = {m_fx->dir.filePath("new.nc")};
    // Save As writes the file but leaves the document marked "Changed", so closing still asks its
    // one question.
    main->fileSaveAs();
    QCOMPARE(m_fx->readFile(m_fx->dir.filePath("new.nc")), QByteArray("G0"));
    QCOMPARE(doc->Tag, QStringLiteral("Changed"));
    m_fx->host.answer(MsgAnswer::No);
    QVERIFY(doc->parentWidget()->close());
    QCOMPARE(m_fx->host.messages.size(), 1);
}

void tst_frmMain::failedSaveReportsAndKeepsChanged()
{
    m_fx->writeFile("plain", "x");
    // "plain" is a regular file, so a path beneath it cannot be written and the save fails.
    const QString bad = m_fx->dir.filePath("plain/prog.nc");
    auto main = m_fx->makeMain();
    frmDocument *doc = main->NewDocument();
    QTest::keyClicks(doc->rtfText, "G0");
    m_fx->dialogs.names = {bad};
    main->fileSave();
    QCOMPARE(m_fx->host.messages.size(), 1);
    QVERIFY(m_fx->host.messages[0].text.contains(bad));
    // The failure is reported with a critical icon and the document stays "Changed".
    QCOMPARE(m_fx->host.messages[0].icon, MsgIcon::Critical);
    QCOMPARE(doc->Tag, QStringLiteral("Changed"));

    // Closing: Yes, but the save fails again, so the window and its text stay.
    m_fx->host.answer(MsgAnswer::Yes);
    QVERIFY(!doc->parentWidget()->close());
    QCOMPARE(doc->rtfText->bytes(), QByteArray("G0"));
    m_fx->host.answer(MsgAnswer::No);
    QVERIFY(doc->parentWidget()->close());
}

void tst_frmMain::printsToPdf()
{
    auto main = m_fx->makeMain();
    frmDocument *doc = main->NewDocument();
    doc->rtfText->setContent("%\r\nO1000\r\nG0 X1 Y2\r\nM30\r\n%\r\n");
    // The print dialog writes to this PDF path; an empty path cancels the print.
    m_fx->dialogs.pdfPath = m_fx->dir.filePath("out.pdf");
    main->filePrint();
    // Without a selection the print offers no "selection only" choice.
    QVERIFY(!m_fx->dialogs.printOfferedSelection);
    QVERIFY(m_fx->readFile(m_fx->dialogs.pdfPath).startsWith("%PDF"));

    // With text selected the print offers the selection choice.
    doc->rtfText->setSelection(1, 0, 1, 5);
    m_fx->dialogs.pdfPath.clear(); // cancelled: nothing printed
    main->filePrint();
    QVERIFY(m_fx->dialogs.printOfferedSelection);
}

void tst_frmMain::barCheckMarkFollowsTheBar_data()
{
    addColumns<bool, QString>({"toolbar", "route"});
    QTest::newRow("toolbar, the main window's context menu") << true << "context menu";
    QTest::newRow("toolbar, hidden by code") << true << "code";
    QTest::newRow("toolbar, hidden before the window shows") << true << "before show";
    QTest::newRow("status bar, hidden by code") << false << "code";
}

void tst_frmMain::barCheckMarkFollowsTheBar()
{
    QFETCH(bool, toolbar);
    QFETCH(QString, route);
    frmMain main(m_fx->config());
    main.ExecutionTimer.stop();
    main.Load();
    // Each row picks a bar and the View item that must show its state.
    QWidget *bar = toolbar ? static_cast<QWidget *>(main.tbToolBar) : main.sbStatusBar;
    QAction *item = toolbar ? main.mnuViewToolbar : main.mnuViewStatusBar;
    // Hiding before show checks that the mark is right from the first show.
    if (route == "before show")
        bar->hide();
    main.show();
    // Visibility checks are meaningful only once the window has been exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    if (route == "context menu") {
        // What a right click on the toolbar offers.
        std::unique_ptr<QMenu> menu(main.createPopupMenu());
        QVERIFY(menu);
        QAction *toggle = main.tbToolBar->toggleViewAction();
        QVERIFY(menu->actions().contains(toggle));
        toggle->trigger();
    } else if (route == "code") {
        bar->hide();
    }
    QVERIFY(!bar->isVisible());
    // The View item's check mark follows the bar however it was hidden.
    QVERIFY(!item->isChecked());

    // One click on the View item brings the bar back.
    item->trigger();
    QVERIFY(bar->isVisible());
    QVERIFY(item->isChecked());
    item->trigger();
    QVERIFY(!bar->isVisible());
    QVERIFY(!item->isChecked());
}

void tst_frmMain::emptyHelpSettingShowsMessage()
{
    auto main = m_fx->makeMain();
    // With no help file set, both help actions give the same information message.
    main->helpFile.clear();
    main->helpContents();
    main->helpSearch();
    QCOMPARE(m_fx->host.messages.size(), 2);
    for (const auto &m : m_fx->host.messages) {
        QCOMPARE(m.text, QStringLiteral("Unable to display Help Contents. There is no Help "
                                        "associated with this project."));
        // The title ends in a space and is compared exactly.
        QCOMPARE(m.title, QStringLiteral("NCOrvex "));
        QCOMPARE(m.icon, MsgIcon::Information);
    }
}

void tst_frmMain::geometryDefaultsAndStore()
{
    {
        QSettings store(QSettings::UserScope, "NCOrvex", "NCOrvex");
        store.beginGroup("Settings");
        // A non-numeric MainLeft falls back to the default of 1000; the numeric string MainTop is
        // used as stored.
        store.setValue("MainLeft", "not a number");
        store.setValue("MainTop", "2880");
    }
    frmMain main(m_fx->config());
    main.Load();
    // Stored values are in twips, 1440 per inch, so k is pixels per twip. At 96 dpi k is 1/15 and
    // 2880 twips is 192 pixels.
    const double k = main.screen()->logicalDotsPerInchX() / 1440.0;
    QCOMPARE(main.geometry().x(), qRound(1000 * k));
    QCOMPARE(main.geometry().y(), qRound(2880 * k));
    // With no stored width the default is 6500 twips.
    QCOMPARE(main.geometry().width(), qRound(6500 * k));

    main.show();
    main.setGeometry(50, 60, 700, 500);
    QVERIFY(main.close());
    QSettings store(QSettings::UserScope, "NCOrvex", "NCOrvex");
    store.beginGroup("Settings");
    // Closing stores pixels as twips; at 96 dpi 50 pixels become 750.
    QCOMPARE(store.value("MainLeft").toString(), QString::number(qRound(50 / k)));
    QCOMPARE(store.value("MainWidth").toString(), QString::number(qRound(700 / k)));
}

void tst_frmMain::restoredGeometryFitsTheScreen_data()
{
    // Bounds in units of the available screen's size, from its top left.
    QTest::addColumn<QRectF>("stored");
    // Each stored rectangle is given in units of the available screen size, so the rows fit any
    // screen.
    QTest::newRow("larger than the screen (stored at a smaller scale)") << QRectF(0, 0, 2, 2);
    QTest::newRow("wider than the screen") << QRectF(0.1, 0.1, 1.5, 0.5);
    QTest::newRow("past the right and bottom edges") << QRectF(0.8, 0.7, 0.5, 0.5);
    QTest::newRow("off the screen") << QRectF(-3, 4, 0.5, 0.5);
}

void tst_frmMain::restoredGeometryFitsTheScreen()
{
    QFETCH(QRectF, stored);
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect room = screen->availableGeometry();
    const double k = screen->logicalDotsPerInchX() / 1440.0;
    {
        QSettings store(QSettings::UserScope, "NCOrvex", "NCOrvex");
        store.beginGroup("Settings");
        // Converts pixels to the stored twip string, the inverse of the scale above.
        auto twips = [k](double pixels) { return QString::number(qRound(pixels / k)); };
        store.setValue("MainLeft", twips(room.x() + stored.x() * room.width()));
        store.setValue("MainTop", twips(room.y() + stored.y() * room.height()));
        store.setValue("MainWidth", twips(stored.width() * room.width()));
        store.setValue("MainHeight", twips(stored.height() * room.height()));
    }
    frmMain main(m_fx->config());
    main.ExecutionTimer.stop();
    main.Load();
    // Whatever was stored, the loaded window lies wholly within the available area.
    QVERIFY2(room.contains(main.geometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4 on a screen of %5,%6 %7x%8")
                            .arg(main.geometry().x())
                            .arg(main.geometry().y())
                            .arg(main.geometry().width())
                            .arg(main.geometry().height())
                            .arg(room.x())
                            .arg(room.y())
                            .arg(room.width())
                            .arg(room.height())));
    // A size that fits is kept.
    if (stored.width() <= 1)
        QVERIFY(qAbs(main.geometry().width() - stored.width() * room.width()) <= 1);
}

void tst_frmMain::appliedOptionsAreInForceInTheNextMainWindow()
{
    {
        // The first main window is destroyed at the end of this block, so the second can only see
        // what was stored.
        auto main = m_fx->makeMain();
        main->viewOptions();
        frmOptions *o = main->options();
        QVERIFY(o->isVisible());
        // Index 4 and index 2 give Baud "9600" and COM 3, as checked after Apply.
        o->BaudRate->setCurrentIndex(4);
        o->ComPort->setCurrentIndex(2);
        o->chkEmbeddedFiles->setChecked(false);
        o->chkBuildNC->setChecked(true);
        o->setPrepData(QStringLiteral("G90 G54\r\nM8"));
        o->setFinishData(QStringLiteral("M9\r\nM30"));
        o->Apply->click();
        QVERIFY(!o->isVisible());
        QCOMPARE(o->Baud, QStringLiteral("9600"));
        QCOMPARE(o->COM, qint16(3));
    }
    auto next = m_fx->makeMain();
    frmOptions *o = next->options();
    QCOMPARE(o->Baud, QStringLiteral("9600"));
    QCOMPARE(o->COM, qint16(3));
    QVERIFY(!o->chkEmbeddedFiles->isChecked());
    QVERIFY(o->chkBuildNC->isChecked());
    QCOMPARE(o->prepData(), QStringLiteral("G90 G54\r\nM8"));
    QCOMPARE(o->finishData(), QStringLiteral("M9\r\nM30"));

    // Unapplied edits are gone at the next View > Options.
    o->BaudRate->setCurrentIndex(0);
    o->Cancel->click();
    // Cancel drops the edit, and Baud keeps the applied value.
    QCOMPARE(o->Baud, QStringLiteral("9600"));
    next->viewOptions();
    // Opening the dialog again reloads its controls from the applied values.
    QCOMPARE(o->BaudRate->currentText(), QStringLiteral("9600"));
}

void tst_frmMain::statusWindowFollowsMinimiseDuringTransfer()
{
    auto main = m_fx->makeMain();
    // No transfer: minimising leaves the status window alone.
    main->transferStatus.show();
    main->setWindowState(Qt::WindowMinimized);
    // The short waits let the window state change be processed.
    QTest::qWait(50);
    QVERIFY(main->transferStatus.isVisible());
    main->setWindowState(Qt::WindowNoState);
    QTest::qWait(50);

    // While a transfer runs, minimising hides the status window and restoring shows it again. QTRY
    // retries until the change shows.
    main->TransferState = 2;
    main->setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY(!main->transferStatus.isVisible());
    main->setWindowState(Qt::WindowNoState);
    QTRY_VERIFY(main->transferStatus.isVisible());

    // A window the transfer itself hid stays hidden on a later restore.
    main->transferStatus.hide();
    main->setWindowState(Qt::WindowMinimized);
    QTest::qWait(50);
    main->setWindowState(Qt::WindowNoState);
    QTest::qWait(50);
    QVERIFY(!main->transferStatus.isVisible());
    main->TransferState = 0;
}

void tst_frmMain::findNextBeforeTheDialogWasShown()
{
    auto main = m_fx->makeMain();
    frmDocument *doc = main->NewDocument();
    doc->rtfText->setContent("X1 Y1 X1");
    doc->rtfText->setSelStart(3);
    main->editFindNext(); // the dialog's empty text finds nothing
    // -1 means nothing was found, and the caret and selection are left as they were.
    QCOMPARE(main->FindPosition, -1);
    QCOMPARE(doc->rtfText->SelStart(), qsizetype(3));
    QCOMPARE(doc->rtfText->SelLength(), qsizetype(0));
}

void tst_frmMain::timerRunsFindAndNeverTwoReplacesAtOnce()
{
    auto main = m_fx->makeMain();
    frmDocument *doc = main->NewDocument();
    doc->rtfText->setContent("X1 Y1 X1 Y1");

    main->editFind();
    frmSearch *find = main->searchDialog();
    find->SearchItem->setEditText(QStringLiteral("y1"));
    // OK only sets SearchFile; the next tick runs the search and clears the flag.
    find->OK->click();
    QVERIFY(find->SearchFile);
    main->ExecutionTimer_Timer();
    QVERIFY(!find->SearchFile);
    // "y1" finds "Y1" at offset 3, so the search ignores case.
    QCOMPARE(main->FindPosition, 3);
    QCOMPARE(doc->rtfText->SelStart(), qsizetype(3));

    frmReplace *replace = main->replaceDialog();
    replace->SearchItem->setEditText(QStringLiteral("X1"));
    replace->ReplaceItem->setEditText(QStringLiteral("Z9"));
    replace->chkRange[0]->click(); // Prompted
    replace->OK->click();
    QVERIFY(replace->ReplaceFile);
    // Ticks delivered while a question is up must not start another replace.
    m_fx->host.whileShown = [&] { main->ExecutionTimer_Timer(); };
    // One Yes for each of the two "X1" matches.
    m_fx->host.answer(MsgAnswer::Yes);
    m_fx->host.answer(MsgAnswer::Yes);
    // One tick runs the whole prompted replace. The ticks from whileShown come during its
    // questions, so exactly two questions mean no second replace began.
    main->ExecutionTimer_Timer();
    m_fx->host.whileShown = nullptr;
    QVERIFY(!replace->ReplaceFile);
    QCOMPARE(m_fx->host.messages.size(), 2);
    // Both "X1" were replaced and "Y1" was left alone.
    QCOMPARE(doc->rtfText->bytes(), QByteArray("Z9 Y1 Z9 Y1"));
}

void tst_frmMain::captionsFitTheirControls()
{
    // The windows as the program shows them, with the fonts this machine has.
    auto main = m_fx->makeMain();
    frmAbout about(main.get());
    // The report is gathered from this machine, so its lines are the real ones the window shows.
    const SystemReport::Facts facts = SystemReport::gather(
        QStringLiteral("1.0.0"), QStringLiteral("Jan  1 2025, %1").arg(QSysInfo::buildAbi()),
        main->ini().FullPath());
    frmSysInfo sysInfo(SystemReport::text(facts), main.get());
    const QList<std::pair<QString, QWidget *>> windows = {
        {QStringLiteral("main window"), main.get()},
        {QStringLiteral("DNC"), main->dncDialog()},
        {QStringLiteral("upload"), main->uploadDialog()},
        {QStringLiteral("find"), main->searchDialog()},
        {QStringLiteral("replace"), main->replaceDialog()},
        {QStringLiteral("status"), main->statusWindow()},
        {QStringLiteral("about"), &about},
        {QStringLiteral("system info"), &sysInfo}};
    QStringList cut;
    for (const auto &[name, window] : windows) {
        // Each window is shown and measured, then hidden again unless it is the main window, which
        // the others belong to.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        cut << cutCaptions(window, name);
        if (window != main.get())
            window->hide();
    }
    frmOptions *options = main->options();
    options->show();
    QVERIFY(QTest::qWaitForWindowExposed(options));
    // Each tab is made current so its controls count as visible when measured.
    for (int i = 0; i < options->SSTab1->count(); ++i) {
        options->SSTab1->setCurrentIndex(i);
        cut << cutCaptions(options, QStringLiteral("options, ") + options->SSTab1->tabText(i));
    }
    options->hide();
    // On failure every cut caption is printed, one per line.
    QVERIFY2(cut.isEmpty(), qPrintable(QLatin1Char('\n') + cut.join(QLatin1Char('\n'))));
}

void tst_frmMain::toolpathDockFollowsTheActiveDocument()
{
    const QString square =
        m_fx->writeFile("SQUARE.NC", "G0 X0 Y0 Z0\r\nG1 X10\r\nG1 Y10\r\nG1 X0\r\n");
    // The square program gives four moves and the circle two, as the counts checked below show.
    const QString circle = m_fx->writeFile("CIRCLE.NC", "G0 X5 Y0 Z0\r\nG2 X5 Y0 I-5 J0\r\n");
    auto main = m_fx->makeMain();
    main->openPath(square);
    main->openPath(circle);
    auto *dock = main->findChild<ToolpathDock *>();
    QVERIFY(dock);
    // The dock starts hidden.
    QVERIFY(!dock->isVisible());
    QSignalSpy ready(dock->panel(), &ToolpathPanel::resultReady);
    // The number of moves in the view's last result, or -1 while it has none.
    const auto moves = [dock] {
        const auto &r = dock->panel()->view()->result();
        return r ? r->toolpath.size() : -1;
    };

    // Shown from its toolbar button: the active document (the circle) is drawn.
    QWidget *button = main->tbToolBar->widgetForAction(dock->toggleViewAction());
    QVERIFY(button);
    // Clicks the toolbar button that the dock's toggle action created.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(dock->isVisible());
    QTRY_COMPARE(moves(), 2);

    // Another document made active: the picture follows it.
    main->openPath(square);
    QTRY_COMPARE(moves(), 4);

    // An edit is drawn once typing settles.
    DocumentText *text = main->activeDocument()->rtfText;
    // Line index 3 is "G1 X0" and index 5 is its end; the new line "Y0" adds a fifth move.
    text->setCursorPosition(3, 5);
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, "Y0");
    QTRY_COMPARE(moves(), 5);

    // A click on a move (here, its report from the view) puts the caret on its line.
    emit dock->panel()->view()->moveClicked(2);
    int line = -1, index = -1;
    text->getCursorPosition(&line, &index);
    // The caret lands on line index 1.
    QCOMPARE(line, 1);

    // Hidden from View > Toolpath: edits are no longer read.
    dock->toggleViewAction()->trigger();
    QVERIFY(!dock->isVisible());
    const int before = int(ready.count());
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, "X5");
    // Waits twice the settle time and checks that no result was produced for the edits.
    QTest::qWait(ToolpathDock::SettleMs * 2);
    QCOMPARE(int(ready.count()), before);
}

void tst_frmMain::transferLogWindow()
{
    auto main = m_fx->makeMain();
    const TransferLog log(main->transferLogPath());
    // Builds a record whose minute orders its start time; its byte count is 1000 plus that minute.
    const auto record = [](int minute, const char *program, const char *result) {
        TransferRecord r;
        r.start = QDateTime(QDate(2026, 12, 14), QTime(9, minute));
        r.end = r.start.addSecs(42);
        r.source = QStringLiteral("editor");
        r.operation = QStringLiteral("dnc");
        r.protocol = QStringLiteral("xonxoff");
        r.port = QStringLiteral("COM1");
        r.program = QString::fromLatin1(program);
        r.bytes = 1000 + minute;
        r.result = QString::fromLatin1(result);
        r.message = QStringLiteral("Transfer Complete");
        return r;
    };
    QVERIFY(log.append(record(1, "/shop/O1006.nc", "complete")));
    TransferRecord odd = record(2, "/shop/O1500.nc", "failed");
    odd.device = QStringLiteral("=HYPERLINK(\"http://x\")"); // from a settings file
    QVERIFY(log.append(odd));
    QVERIFY(log.append(record(3, "/shop/O2000.nc", "complete")));

    main->findChild<QAction *>(QStringLiteral("mnuViewTransferLog"))->trigger();
    auto *window = main->findChild<frmTransferLog *>();
    QVERIFY(window && window->isVisible());
    QTableWidget *table = window->table();
    const auto programs = [table] {
        QStringList shown;
        for (int row = 0; row < table->rowCount(); ++row)
            shown << table->item(row, 2)->text();
        return shown;
    };
    // Newest first.
    QCOMPARE(programs(), (QStringList{"/shop/O2000.nc", "/shop/O1500.nc", "/shop/O1006.nc"}));

    // Filtered as the operator types, and by how it ended.
    QTest::keyClicks(window->filterText(), "o1006");
    QCOMPARE(programs(), QStringList{"/shop/O1006.nc"});
    window->filterText()->clear();
    window->resultChoice()->setFocus();
    // Down moves from the first choice to "complete", leaving the two completed records.
    QTest::keyClick(window->resultChoice(), Qt::Key_Down);
    QCOMPARE(window->resultChoice()->currentText(), QStringLiteral("complete"));
    QCOMPARE(programs(), (QStringList{"/shop/O2000.nc", "/shop/O1006.nc"}));
    // Home goes back to the first choice, which shows all three rows.
    QTest::keyClick(window->resultChoice(), Qt::Key_Home);
    QCOMPARE(table->rowCount(), 3);

    // A record's details on a click.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualItemRect(table->item(1, 0)).center());
    QVERIFY2(window->details()->toPlainText().contains("\"result\": \"failed\""),
             qPrintable(window->details()->toPlainText()));

    // Exported as CSV; a name a spreadsheet would run as a formula stays text.
    const QString csvPath = m_fx->dir.filePath("log.csv");
    m_fx->dialogs.names << csvPath;
    QTest::mouseClick(window->exportButton(), Qt::LeftButton);
    const QList<QByteArray> rows = MainWindowFixture<>::readFile(csvPath).split('\n');
    QVERIFY2(rows.value(0).startsWith("start,end,source,operation,protocol,port,device,program,"),
             rows.value(0).constData());
    QCOMPARE(rows.size(), 5); // header, three records, the empty rest after the last line end
    // The field is quoted, with its inner quotes doubled and an apostrophe put in front, so a
    // spreadsheet reads it as text.
    QVERIFY2(rows.value(2).contains(",\"'=HYPERLINK(\"\"http://x\"\")\","),
             rows.value(2).constData());

    // Another program's transfer (ncorvex-link's) shows up by itself.
    QVERIFY(log.append(record(4, "/shop/O3000.nc", "cancelled")));
    // The table picks up the record appended from outside without any action, newest first.
    QTRY_COMPARE(table->rowCount(), 4);
    QCOMPARE(programs().first(), QStringLiteral("/shop/O3000.nc"));
}

void tst_frmMain::largeProgramStaysLive()
{
    // Three moves, comment blocks past the size where colouring stops, a
    // comment with bytes above 127 and a last move. Long comment blocks keep
    // the interpreter's work (and the test) short.
    QByteArray program("%\r\nO1000 (LARGE)\r\nG0 X0 Y0 Z0\r\nG1 X10 F300\r\n");
    // Each filler line is 4096 bytes: the parentheses and 4092 letters, then CR LF.
    const QByteArray filler = "(" + QByteArray(4092, 'C') + ")\r\n";
    // One more line than LargeProgramBytes / 4096 makes the filler alone larger than the limit.
    program += filler.repeated(int(DocumentText::LargeProgramBytes / filler.size()) + 1);
    program += "(\xe9t\xe9)\r\nG1 Y10\r\n";
    const QString path = m_fx->writeFile("LARGE.NC", program);
    QVERIFY(!path.isEmpty());
    auto main = m_fx->makeMain();
    m_fx->dialogs.names = {path};
    main->fileOpen();
    frmDocument *doc = main->activeDocument();
    QVERIFY(doc);
    DocumentText *text = doc->rtfText;
    // A large program gets no lexer, and its text is exactly the file's bytes.
    QVERIFY(text->isLargeProgram());
    QVERIFY(!text->lexer());
    QVERIFY(text->view() == QByteArrayView(program));
    auto *label = main->statusBar()->findChild<QLabel *>(QStringLiteral("largeProgram"));
    QVERIFY(label && label->isVisible());
    QVERIFY2(label->text().startsWith(QLatin1String("Large program")), qPrintable(label->text()));

    // The toolpath is read from the file.
    auto *dock = main->findChild<ToolpathDock *>();
    const auto moves = [dock] {
        const auto &r = dock->panel()->view()->result();
        return r ? r->toolpath.size() : -1;
    };
    dock->toggleViewAction()->trigger();
    // Reading the whole file can take a while, so this waits up to 60 seconds for three moves.
    QTRY_COMPARE_WITH_TIMEOUT(moves(), 3, 60000);

    // Edits at the end: each heard at its offset with its text, the change
    // mark set, undo back to the program as it was.
    QVERIFY(forceAccessibility(true));
    const auto previous = QAccessible::installUpdateHandler(heardEdit);
    const auto restore = qScopeGuard([previous] {
        QAccessible::installUpdateHandler(previous);
        forceAccessibility(false);
    });
    heardEdits().clear();
    const int end = int(program.size());
    text->setFocus();
    text->setSelStart(end);
    // Typing "G4" at the end, then Backspace, marks the document changed.
    QTest::keyClicks(text, "G4");
    QTest::keyClick(text, Qt::Key_Backspace);
    QCOMPARE(doc->Tag, QStringLiteral("Changed"));
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    // The first undo restores the "4" that Backspace removed.
    QVERIFY(text->view().endsWith("G1 Y10\r\nG4"));
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    // The second undo takes out the typed "G4" and leaves the original bytes.
    QVERIFY(text->view() == QByteArrayView(program));
    const QString at = QString::number(end), next = QString::number(end + 1);
    // Each insertion and removal is heard at its offset with its text, in the order it happened.
    QCOMPARE(heardEdits(), (QStringList{"+" + at + " G", "+" + next + " 4", "-" + next + " 4",
                                        "+" + next + " 4", "-" + next + " 4", "-" + at + " G"}));
    // The caret is back on the last line.
    int line = -1, index = -1;
    text->getCursorPosition(&line, &index);
    // A 0-based line plus one equal to the line count means the caret is on the last line.
    QCOMPARE(line + 1, int(text->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT)));

    // The toolpath keeps the saved picture until the edits are saved.
    QTest::keyClicks(text, "G1 X0");
    // Unsaved edits leave the drawing at its saved state, and the status label says so.
    QTRY_VERIFY(dock->panel()
                    ->findChild<QLabel *>(QStringLiteral("status"))
                    ->text()
                    .contains(QLatin1String("as last saved")));
    QCOMPARE(moves(), 3);
    main->fileSave();
    QCOMPARE(m_fx->readFile(path), program + "G1 X0");
    QCOMPARE(doc->Tag, QStringLiteral("Saved"));
    // After the save the file holds the fourth move, which is read and drawn.
    QTRY_COMPARE_WITH_TIMEOUT(moves(), 4, 60000);
    QVERIFY(!dock->panel()
                 ->findChild<QLabel *>(QStringLiteral("status"))
                 ->text()
                 .contains(QLatin1String("as last saved")));

    // The bar's line follows the active document.
    main->NewDocument();
    // The label belongs to the large document: it is hidden for the new one and shown again once
    // the large one is active.
    QVERIFY(!label->isVisible());
    doc->parentWidget()->showMaximized();
    main->findChild<QMdiArea *>()->setActiveSubWindow(
        qobject_cast<QMdiSubWindow *>(doc->parentWidget()));
    QVERIFY(label->isVisible());
    QVERIFY(m_fx->host.messages.isEmpty());
}

QTEST_MAIN(tst_frmMain)
#include "tst_frmmain.moc"
