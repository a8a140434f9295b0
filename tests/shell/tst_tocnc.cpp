// To CNC from the main window against the simulated control.
#include "MainWindowFixture.h"
#include "TestTables.h"
#include "link/SerialPort.h"
#include "link/frmStatus.h"
#include "log/TransferLog.h"
#include "options/frmOptions.h"
#include "prepare/frmDNC.h"
#include "shell/DocumentText.h"

#include <QAction>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLibrary>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QToolBar>
#include <QWindow>

#include <cstdlib>
#include <functional>

#if QT_CONFIG(xcb) && __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define HAVE_X11_STACKING 1
#endif

namespace
{

// Whether the status window stands above the main window. On X, the
// server's own stacking order, which a window manager, or the lack of one,
// leaves as it is; the offscreen platform has no stacking, so there it is
// the order in which the program last raised the two.
class Stacking : public QObject
{
public:
    Stacking(QWidget *main, QWidget *status) : m_main(main), m_status(status)
    {
        main->installEventFilter(this);
        status->installEventFilter(this);
#ifdef HAVE_X11_STACKING
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            // Resolved at run time from the library the platform plugin has
            // loaded, so that the test links nothing of X.
            QLibrary xcb(QStringLiteral("xcb"), 1);
            m_queryTree = reinterpret_cast<QueryTree>(xcb.resolve("xcb_query_tree"));
            m_queryTreeReply =
                reinterpret_cast<QueryTreeReply>(xcb.resolve("xcb_query_tree_reply"));
            m_children = reinterpret_cast<Children>(xcb.resolve("xcb_query_tree_children"));
            m_childCount =
                reinterpret_cast<ChildCount>(xcb.resolve("xcb_query_tree_children_length"));
            m_configure = reinterpret_cast<Configure>(xcb.resolve("xcb_configure_window"));
            m_flush = reinterpret_cast<Flush>(xcb.resolve("xcb_flush"));
            if (m_queryTree && m_queryTreeReply && m_children && m_childCount && m_configure &&
                m_flush)
                m_connection = x11->connection();
        }
#endif
    }

    bool onX() const
    {
        return m_connection;
    }

    bool statusAbove()
    {
#ifdef HAVE_X11_STACKING
        if (m_connection) {
            const QList<xcb_window_t> order = rootChildren();
            return order.indexOf(topLevel(m_status->winId())) >
                   order.indexOf(topLevel(m_main->winId()));
        }
#endif
        return m_lastRaised == m_status;
    }

    // Brings the main window to the front as another X client would: the
    // program is not told.
    void raiseMainBehindTheProgramsBack()
    {
#ifdef HAVE_X11_STACKING
        const quint32 above = XCB_STACK_MODE_ABOVE;
        m_configure(m_connection, xcb_window_t(m_main->winId()), XCB_CONFIG_WINDOW_STACK_MODE,
                    &above);
        m_flush(m_connection);
#endif
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ZOrderChange)
            m_lastRaised = watched;
        return false;
    }

private:
#ifdef HAVE_X11_STACKING
    using QueryTree = xcb_query_tree_cookie_t (*)(xcb_connection_t *, xcb_window_t);
    using QueryTreeReply = xcb_query_tree_reply_t *(*)(xcb_connection_t *, xcb_query_tree_cookie_t,
                                                       xcb_generic_error_t **);
    using Children = xcb_window_t *(*)(const xcb_query_tree_reply_t *);
    using ChildCount = int (*)(const xcb_query_tree_reply_t *);
    using Configure = xcb_void_cookie_t (*)(xcb_connection_t *, xcb_window_t, uint16_t,
                                            const void *);
    using Flush = int (*)(xcb_connection_t *);

    // The window's ancestor among the root's children: the window itself
    // without a window manager, its frame with one.
    xcb_window_t topLevel(WId id)
    {
        xcb_window_t window = xcb_window_t(id);
        for (;;) {
            xcb_query_tree_reply_t *reply =
                m_queryTreeReply(m_connection, m_queryTree(m_connection, window), nullptr);
            if (!reply)
                return window;
            const bool top = reply->parent == reply->root;
            const xcb_window_t parent = reply->parent;
            free(reply);
            if (top)
                return window;
            window = parent;
        }
    }

    // Bottom first.
    QList<xcb_window_t> rootChildren()
    {
        QList<xcb_window_t> order;
        xcb_query_tree_reply_t *reply = m_queryTreeReply(
            m_connection, m_queryTree(m_connection, xcb_window_t(m_main->winId())), nullptr);
        if (!reply)
            return order;
        const xcb_window_t root = reply->root;
        free(reply);
        reply = m_queryTreeReply(m_connection, m_queryTree(m_connection, root), nullptr);
        if (!reply)
            return order;
        const xcb_window_t *children = m_children(reply);
        for (int i = 0; i < m_childCount(reply); ++i)
            order.append(children[i]);
        free(reply);
        return order;
    }

    QueryTree m_queryTree = nullptr;
    QueryTreeReply m_queryTreeReply = nullptr;
    Children m_children = nullptr;
    ChildCount m_childCount = nullptr;
    Configure m_configure = nullptr;
    Flush m_flush = nullptr;
    xcb_connection_t *m_connection = nullptr;
#else
    void *m_connection = nullptr;
#endif
    QWidget *m_main;
    QWidget *m_status;
    QObject *m_lastRaised = nullptr;
};

} // namespace

// How the operation after a cancelled send is started.
using Start = std::function<void(frmMain &)>;
Q_DECLARE_METATYPE(Start)

class tst_ToCnc : public QObject
{
    Q_OBJECT
private slots:
    void f5SendsTheActiveDocument();
    void toCncAndDiagnosticsShareNoDevice();
    void cancelledSendAsksBeforeTheNextOperation_data();
    void cancelledSendAsksBeforeTheNextOperation();
    void statusWindowStaysAboveTheMainWindow_data();
    void statusWindowStaysAboveTheMainWindow();
    void statusWindowStaysAboveTheMainWindowOnX();
};

void tst_ToCnc::f5SendsTheActiveDocument()
{
    MainWindowFixture fx;
    QVERIFY2(fx.startControl({"--rate", "2000"}), qPrintable(fx.sim.errorString()));
    auto main = fx.makeMain();
    frmDocument *doc = main->NewDocument();
    QByteArray program = "%\r\nO1000 (F5 TEST)\r\n";
    for (int i = 0; i < 200; ++i)
        program += "N" + QByteArray::number(i * 10) + " G1 X" + QByteArray::number(i) + " F300\r\n";
    program += "M30\r\n%\r\n";
    doc->rtfText->setContent(program);
    main->ExecutionTimer_Timer();
    QVERIFY(main->mnuDownload->isEnabled());

    bool sawSending = false, toolbarOnWhileSending = false, secondStarted = false;
    Watch watch([&] {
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
    watch.stop();

    QVERIFY(sawSending);
    QVERIFY(!toolbarOnWhileSending);
    QVERIFY(!main->transferStatus.isVisible());
    QCOMPARE(fx.host.messages.size(), 1);
    QCOMPARE(fx.host.messages[0].text, QStringLiteral("Transfer Complete"));
    QCOMPARE(main->TransferState, qint16(0));
    QVERIFY(!main->MSComm->portOpen());
    main->ExecutionTimer_Timer();
    QVERIFY(main->tbToolBar->isEnabled());

    QVERIFY(fx.sim.waitForLine("command: BYE"));
    QVERIFY(fx.sim.stop());
    QCOMPARE(fx.sim.countLines("command: TA,1"), 1);
    const int padded = (program.size() + 99) / 100 * 100;
    QCOMPARE(fx.sim.capture(), program + QByteArray(padded - program.size(), ' '));
}

void tst_ToCnc::toCncAndDiagnosticsShareNoDevice()
{
    MainWindowFixture fx;
    QVERIFY2(fx.startControl({"--rate", "2000"}), qPrintable(fx.sim.errorString()));
    auto main = fx.makeMain();
    main->NewDocument()->rtfText->setContent(numberedProgram(4000));
    frmOptions *options = main->options();

    // The options dialog's test port holds COM 1: To CNC is refused before
    // anything reaches the line.
    options->OpenPort->click();
    QVERIFY(options->TestComm()->portOpen());
    main->download();
    QCOMPARE(fx.host.messages.size(), 1);
    QCOMPARE(fx.host.messages[0].text,
             fx.sim.portPath() + " is in use by the diagnostics of the Options dialog.");
    QCOMPARE(fx.host.messages[0].icon, MsgIcon::Critical);
    QCOMPARE(main->TransferState, qint16(0));
    QVERIFY(!main->linkBusy());
    QVERIFY(options->TestComm()->portOpen());
    QCOMPARE(fx.sim.countLines("command:"), 0);
    options->OpenPort->click();

    // The other way round: Open during the transfer is refused and the
    // dialog stays closed. The whole program fits the line at once, so the
    // transfer may last a few passes of the event loop: the hand looks on
    // every one.
    bool triedOpen = false;
    Watch watch(
        [&] {
            if (main->TransferState != 2 || triedOpen)
                return;
            triedOpen = true;
            options->OpenPort->click();
        },
        0);
    main->download();
    watch.stop();
    QVERIFY(triedOpen);
    QCOMPARE(fx.host.messages.size(), 3);
    QCOMPARE(fx.host.messages[1].text,
             fx.sim.portPath() + " is in use by a transfer with the control.");
    QCOMPARE(fx.host.messages[2].text, QStringLiteral("Transfer Complete"));
    QCOMPARE(options->OpenPort->text(), QStringLiteral("Open"));
    QCOMPARE(options->Diaglbl->text(), QStringLiteral("Status: Port Closed"));
    QVERIFY(!options->TestComm()->portOpen());
    QVERIFY(fx.sim.waitForLine("command: BYE"));
}

void tst_ToCnc::cancelledSendAsksBeforeTheNextOperation_data()
{
    QTest::addColumn<Start>("next");
    QTest::newRow("To CNC again") << Start([](frmMain &main) { main.mnuDownload->trigger(); });
    QTest::newRow("DNC") << Start(&frmMain::runDnc);
    QTest::newRow("From CNC") << Start(&frmMain::upload);
}

void tst_ToCnc::cancelledSendAsksBeforeTheNextOperation()
{
    QFETCH(Start, next);
    // A control that stops taking the program: the send stalls part way,
    // however fast the line would otherwise empty, until Cancel is pressed.
    MainWindowFixture fx;
    QVERIFY2(fx.startControl({"--rate", "0", "--stop-reading-after", "3000"}),
             qPrintable(fx.sim.errorString()));
    auto main = fx.makeMain();
    const QByteArray program = numberedProgram(43500);
    main->NewDocument()->rtfText->setContent(program);
    main->ExecutionTimer_Timer();

    bool pressed = false;
    Watch hand([&] {
        if (!pressed && main->transferStatus.TotalBytes > 0 && main->statusWindow()->isVisible()) {
            pressed = true;
            QTest::mouseClick(main->statusWindow()->Cancel, Qt::LeftButton);
        }
    });
    main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    QTest::keyClick(main.get(), Qt::Key_F5);
    hand.stop();
    QVERIFY2(pressed, qPrintable(QStringLiteral("sent %1, shown: %2")
                                     .arg(main->transferStatus.TotalBytes)
                                     .arg(fx.host.messages.value(0).text)));
    const qint32 sent = main->transferStatus.TotalBytes;
    QCOMPARE(fx.host.messages.size(), 1);
    QCOMPARE(fx.host.messages[0].text, CancelledTransferText(sent, program.size()));

    // The control still holds the tape open: the next operation on its port
    // asks before its probe, and Cancel leaves the control alone.
    fx.host.answer(MsgAnswer::Cancel);
    main->ExecutionTimer_Timer();
    const qsizetype documents = main->openDocuments().size();
    // The simulator may miss a quick open of its line, so the port itself
    // is watched while the next operation runs.
    bool openedAgain = false;
    Watch looksOn([&] { openedAgain = openedAgain || main->MSComm->portOpen(); }, 1);
    next(*main);
    QCOMPARE(fx.host.messages.size(), 2);
    QCOMPARE(fx.host.messages[1].text,
             UnfinishedTransferQuestion(fx.sim.portPath(), sent, program.size()));
    QCOMPARE(fx.host.messages[1].buttons, MsgButtons::OkCancel);
    looksOn.stop();
    QVERIFY(!openedAgain);
    QCOMPARE(main->openDocuments().size(), documents);
    QCOMPARE(main->TransferState, qint16(0));
    QVERIFY(!main->MSComm->portOpen());
    QVERIFY(!main->linkBusy());

    QVERIFY(fx.sim.stop());
    QVERIFY(fx.sim.countLines("line: opened") <= 1);
    QCOMPARE(fx.sim.countLines("command: BYE"), 0);
    QVERIFY(program.startsWith(fx.sim.capture()));

    // Both endings are in the log as the operator saw them: the stopped
    // send with how far it got, the next operation declined.
    const QList<TransferRecord> log = TransferLog(main->transferLogPath()).read();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log[0].operation, QStringLiteral("send"));
    QCOMPARE(log[0].result, QStringLiteral("cancelled"));
    QCOMPARE(log[0].message, CancelledTransferText(sent, program.size()));
    QCOMPARE(log[0].bytes, sent);
    QCOMPARE(log[0].size, program.size());
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    QCOMPARE(log[1].operation, tag.startsWith("To CNC") ? QStringLiteral("send")
                               : tag == "DNC"           ? QStringLiteral("dnc")
                                                        : QStringLiteral("receive"));
    QCOMPARE(log[1].result, QStringLiteral("cancelled"));
    QCOMPARE(log[1].message, fx.host.messages[1].text);
}

void tst_ToCnc::statusWindowStaysAboveTheMainWindow_data()
{
    addColumns<bool, bool>({"dnc", "apply"});
    QTest::newRow("to cnc, options closed with escape") << false << false;
    QTest::newRow("dnc, options closed with apply") << true << true;
}

void tst_ToCnc::statusWindowStaysAboveTheMainWindow()
{
    QFETCH(bool, dnc);
    QFETCH(bool, apply);
    // A control that stops reading: the transfer waits on it until the
    // operator cancels. The pause after DNC's start command is no concern
    // here.
    MainWindowFixture fx;
    fx.host.setIdleSpeedUp(10);
    QVERIFY2(fx.startControl({"--rate", "0", "--stop-reading-after", "3000"}),
             qPrintable(fx.sim.errorString()));
    auto main = fx.makeMain();
    // Maximised: over the whole screen, with or without a window manager
    // to do it.
    main->setGeometry(main->screen()->availableGeometry());
    main->setWindowState(Qt::WindowMaximized);
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    main->NewDocument()->rtfText->setContent(numberedProgram(60000));
    main->ExecutionTimer_Timer();

    // View > Options, closed again with its own keys.
    main->mnuViewOptions->trigger();
    frmOptions *options = main->options();
    QVERIFY(QTest::qWaitForWindowExposed(options));
    if (apply)
        QTest::mouseClick(options->Apply, Qt::LeftButton);
    else
        QTest::keyClick(options, Qt::Key_Escape);
    QTRY_VERIFY(!options->isVisible() && !options->isActiveWindow());
    main->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), main.get());

    frmStatus *status = main->statusWindow();
    Stacking stacking(main.get(), status);
    // Each step waits for its condition up to a deadline, within the
    // transfer's own yields.
    enum Step { Shows, MainRaised, MainRaisedOutside, Done };
    Step step = Shows;
    QElapsedTimer sinceStep;
    QStringList faults;
    auto nextStep = [&](Step next) {
        step = next;
        sinceStep.start();
    };
    auto awaitAbove = [&](Step next, const char *after) {
        if (stacking.statusAbove()) {
            nextStep(next);
        } else if (sinceStep.elapsed() > 5000) {
            faults << QStringLiteral("the status window stayed below the main window after %1")
                          .arg(QLatin1String(after));
            nextStep(Done);
        }
    };
    Watch watch([&] {
        switch (step) {
        case Shows:
            if (!status->isVisible() || !status->windowHandle()->isExposed() ||
                main->transferStatus.TotalBytes == 0)
                return;
            if (!stacking.statusAbove())
                faults << QStringLiteral("the status window showed below the main window");
            // The operator clicks the main window: it comes to the front.
            main->raise();
            main->activateWindow();
            nextStep(MainRaised);
            return;
        case MainRaised:
            awaitAbove(MainRaisedOutside, "the main window was raised");
            if (step == MainRaisedOutside) {
                if (stacking.onX())
                    stacking.raiseMainBehindTheProgramsBack();
                else
                    nextStep(Done);
            }
            return;
        case MainRaisedOutside:
            awaitAbove(Done, "another client raised the main window");
            return;
        case Done:
            if (status->isVisible())
                QTest::mouseClick(status->Cancel, Qt::LeftButton);
            return;
        }
    });
    if (dnc) {
        QTest::keyClick(main.get(), Qt::Key_F7);
        frmDNC *dialog = main->dncDialog();
        QTRY_VERIFY(dialog->isVisible());
        QTest::mouseClick(dialog->StartDNC, Qt::LeftButton);
        main->ExecutionTimer_Timer(); // the DNC run, to its end
    } else {
        QTest::keyClick(main.get(), Qt::Key_F5);
    }
    watch.stop();

    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    QCOMPARE(step, Done);
    QVERIFY(main->transferStatus.TransferCanceled);
    QVERIFY(!status->isVisible());
    QCOMPARE(main->TransferState, qint16(0));
}

void tst_ToCnc::statusWindowStaysAboveTheMainWindowOnX()
{
    // The same under an X server of its own without a window manager, as a
    // kiosk session runs: the test program runs that test again there.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        QSKIP("This is the run under X.");
#ifndef HAVE_X11_STACKING
    QSKIP("Built without X.");
#endif
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        QSKIP("No Xvfb to run under.");
    QProcess server;
    // -displayfd: the server picks a free display and writes its number.
    server.start(xvfb, {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    if (!server.waitForStarted() || !QTest::qWaitFor([&] { return server.canReadLine(); }, 10000))
        QSKIP(qPrintable("Xvfb did not start: " + server.readAllStandardError()));
    const QString display = QLatin1Char(':') + QString::fromLatin1(server.readLine().trimmed());
    const auto stopServer = qScopeGuard([&server] {
        server.terminate();
        server.waitForFinished();
    });

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The X client libraries keep memory to the end of the process, which
    // LeakSanitizer would report; the offscreen run checks the program's own.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("statusWindowStaysAboveTheMainWindow")});
    QVERIFY(run.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return run.state() == QProcess::NotRunning; }, 100000));
    const QString output = QString::fromLocal8Bit(run.readAll());
    // The test starts only once the program has reached the X server.
    if (!output.contains(QLatin1String("Start testing")))
        QSKIP(qPrintable("Qt does not run under X here: " + output));
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains(QLatin1String(" 0 failed, 0 skipped")), qPrintable(output));
}

QTEST_MAIN(tst_ToCnc)
#include "tst_tocnc.moc"
