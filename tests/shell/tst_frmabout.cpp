/*
 * Tests the about box. Typing a word on it starts a program from its program folder as a separate
 * process. A program that is missing or not executable gives one message naming its path. Enter
 * and Esc close the box, the system info button opens a single report window, and the main
 * window's help menu shows the box modally. Each test gets a fresh FakeHost and temporary folder
 * in init, and cleanup fails the test if the host counted anything unscripted. The program written
 * into the folder is a shell script that appends its process id to a file, so startedProcesses
 * tells how many separate runs there were.
 */
#include "FakeHost.h"
#include "FakeShellDialogs.h"
#include "settings/clsIniFile.h"
#include "shell/SystemReport.h"
#include "shell/frmAbout.h"
#include "shell/frmMain.h"
#include "shell/frmSysInfo.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

class tst_frmAbout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void hiddenWordStartsPuzzle_data();
    void hiddenWordStartsPuzzle();
    void puzzleThatCannotStart_data();
    void puzzleThatCannotStart();
    void enterAndEscClose_data();
    void enterAndEscClose();
    void sysInfoShowsOwnReport();
    void reportListsPorts_data();
    void reportListsPorts();
    void helpAboutShowsModalBoxOwnedByMainWindow();
    void pictureLeavesTheTaglineClear();

private:
    // A stand-in for the puzzle that notes its process id in a file.
    void writeFakePuzzle(bool executable);
    // Process ids the script has recorded, one line per run; an empty list when the script never
    // ran.
    QStringList startedProcesses() const;

    // Made again before each test function and each data row; cleanup checks its unscripted count
    // before releasing it.
    std::unique_ptr<FakeHost> m_host;
    // Serves as both the box's program folder and the settings location; the script and its
    // "started" file are written here.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_frmAbout::initTestCase()
{
    // Test mode points the standard locations at test folders, so settings written by the tests
    // stay out of the user's own.
    QStandardPaths::setTestModeEnabled(true);
}

void tst_frmAbout::init()
{
    m_host = std::make_unique<FakeHost>();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_frmAbout::cleanup()
{
    // Every test must leave the host's unscripted count at zero, and this is checked before the
    // host is released.
    QCOMPARE(m_host->unscripted, 0);
    m_host.reset();
}

void tst_frmAbout::writeFakePuzzle(bool executable)
{
    // The file takes the name frmAbout looks for, so a box whose programFolder is this folder
    // finds it.
    QFile f(m_dir->filePath(frmAbout::PuzzleFile));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // $$ expands to the shell's own process id, so each run appends one distinct line to
    // "started".
    f.write("#!/bin/sh\necho $$ >> '" + m_dir->filePath("started").toLocal8Bit() + "'\n");
    f.close();
    // Owner read and write only. Without the execute bit a start has to fail, and
    // puzzleThatCannotStart relies on that.
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        p |= QFile::ExeOwner;
    QVERIFY(f.setPermissions(p));
}

QStringList tst_frmAbout::startedProcesses() const
{
    QFile f(m_dir->filePath("started"));
    // No "started" file means the script never ran, so the result is an empty list rather than an
    // error.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // SkipEmptyParts drops the empty piece after the final newline, so the count equals the number
    // of runs.
    return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void tst_frmAbout::hiddenWordStartsPuzzle_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("starts");
    QTest::newRow("lower case") << "wolf" << 1;
    QTest::newRow("mixed case") << "WoLf" << 1;
    // Keys typed before the word do not stop it; only the last four keys count, as the LastKeys
    // check shows.
    QTest::newRow("other keys before the word") << "qzwolf" << 1;
    // Three right letters followed by another key give no start, because the last four keys are
    // then "wolx".
    QTest::newRow("first three letters then another key") << "wolx" << 0;
    QTest::newRow("another key inside the word") << "wolxf" << 0;
    // Typing the word twice starts twice: once the first start is done, the next four keys form
    // the word again.
    QTest::newRow("word twice") << "wolfwolf" << 2;
}

void tst_frmAbout::hiddenWordStartsPuzzle()
{
    QFETCH(QString, typed);
    QFETCH(int, starts);
    writeFakePuzzle(true);
    frmAbout about;
    about.programFolder = m_dir->path();
    QStringList asked;
    // Wraps the real detached start so that each requested path is recorded and still launched.
    about.startProgram = [&](const QString &path) {
        asked << path;
        return frmAbout::startDetached(path);
    };
    about.show();

    // Typed on the focused button: the box sees the keys first.
    QTest::keyClicks(about.cmdOK, typed);
    QCOMPARE(asked.size(), starts);
    for (const QString &path : asked)
        QCOMPARE(path, m_dir->filePath("Tilvar.DLL"));
    // LastKeys holds the last four keys in the case they were typed, e.g. "qzwolf" leaves "wolf"
    // and "WoLf" stays "WoLf".
    QCOMPARE(about.LastKeys, typed.right(4));

    // Each start is a process of its own, and nothing waited for it.
    QVERIFY(m_host->waitFor([&] { return startedProcesses().size() == starts; }, 10000));
    const QStringList pids = startedProcesses();
    // A set removes repeated ids, so for "wolfwolf" two distinct ids prove two separate processes.
    QCOMPARE(QSet<QString>(pids.begin(), pids.end()).size(), starts);
    QVERIFY(about.isVisible());
    // A successful start shows no message at all.
    QVERIFY(m_host->messages.isEmpty());
}

void tst_frmAbout::puzzleThatCannotStart_data()
{
    QTest::addColumn<bool>("present");
    QTest::newRow("missing") << false;
    QTest::newRow("not executable") << true;
}

void tst_frmAbout::puzzleThatCannotStart()
{
    QFETCH(bool, present);
    // The "missing" row writes no file; the other row writes the script without execute
    // permission.
    if (present)
        writeFakePuzzle(false);
    frmAbout about;
    about.programFolder = m_dir->path();
    about.show();

    QTest::keyClicks(about.cmdOK, "wolf");
    // One message per failed start; its text has the path with native separators and its title is
    // the program's name.
    QCOMPARE(m_host->messages.size(), 1);
    QVERIFY(m_host->messages.at(0).text.contains(
        QDir::toNativeSeparators(m_dir->filePath("Tilvar.DLL"))));
    QCOMPARE(m_host->messages.at(0).title, QStringLiteral("NCOrvex"));

    // The box goes on as before: the word again, then OK.
    QTest::keyClicks(about.cmdOK, "wolf");
    QCOMPARE(m_host->messages.size(), 2);
    QVERIFY(about.isVisible());
    // No run happened, so "started" was never created and the list is empty.
    QVERIFY(startedProcesses().isEmpty());
    about.cmdOK->click();
    QVERIFY(!about.isVisible());
}

void tst_frmAbout::enterAndEscClose_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
}

void tst_frmAbout::enterAndEscClose()
{
    QFETCH(int, key);
    frmAbout about;
    // The captions and the default button are checked before the box is shown.
    QCOMPARE(about.windowTitle(), QStringLiteral("About NCOrvex"));
    QCOMPARE(about.cmdOK->text(), QStringLiteral("OK"));
    QCOMPARE(about.cmdSysInfo->text(), QStringLiteral("&System Info..."));
    QVERIFY(about.cmdOK->isDefault());
    about.show();
    // Each row's key is sent to the focused OK button; Return, keypad Enter and Esc each close the
    // box without a message.
    QTest::keyClick(about.cmdOK, Qt::Key(key));
    QVERIFY(!about.isVisible());
    QVERIFY(m_host->messages.isEmpty());
}

void tst_frmAbout::sysInfoShowsOwnReport()
{
    frmAbout about;
    about.settingsPath = m_dir->filePath("NCOrvex.INI");
    about.show();
    about.cmdSysInfo->click();
    // The window exists only after the click; sysInfoWindow returns it for the checks that follow.
    QVERIFY(about.sysInfoWindow());
    QVERIFY(about.sysInfoWindow()->isVisible());
    const QString report = about.sysInfoWindow()->txtReport->toPlainText();
    // The settings path appears with native separators; on failure the whole report is printed.
    QVERIFY2(report.contains(QDir::toNativeSeparators(about.settingsPath)), qPrintable(report));
    QVERIFY(report.contains(QString::fromLatin1(qVersion())));
    QVERIFY(report.contains(QSysInfo::prettyProductName()));
    QVERIFY(report.contains(QStringLiteral("Version: ")));
    QVERIFY(report.contains(QStringLiteral("Serial ports:")));

    // A second click brings the same window forward.
    frmSysInfo *first = about.sysInfoWindow();
    about.cmdSysInfo->click();
    QCOMPARE(about.sysInfoWindow(), first);
    // Only one frmSysInfo child exists, so the second click made no new window.
    QCOMPARE(about.findChildren<frmSysInfo *>().size(), 1);
    QVERIFY(m_host->messages.isEmpty());
}

void tst_frmAbout::reportListsPorts_data()
{
    QTest::addColumn<QList<SystemReport::Port>>("ports");
    QTest::addColumn<QString>("expected");
    // With no ports the section is its heading plus one "No serial ports found." line.
    QTest::newRow("no ports") << QList<SystemReport::Port>{}
                              << "Serial ports:\n  No serial ports found.\n";
    // Empty and whitespace-only fields print as "(none)", as the second port shows with its
    // single-space manufacturer.
    QTest::newRow("two ports, one with blank fields")
        << QList<SystemReport::Port>{{"/dev/ttyUSB0", "USB-Serial Controller", "Prolific", "A1B2"},
                                     {"/dev/ttyS0", "", " ", ""}}
        << "Serial ports:\n"
           "  /dev/ttyUSB0\n"
           "    Description: USB-Serial Controller\n"
           "    Manufacturer: Prolific\n"
           "    Serial number: A1B2\n"
           "  /dev/ttyS0\n"
           "    Description: (none)\n"
           "    Manufacturer: (none)\n"
           "    Serial number: (none)\n";
}

void tst_frmAbout::reportListsPorts()
{
    QFETCH(QList<SystemReport::Port>, ports);
    QFETCH(QString, expected);
    SystemReport::Facts facts;
    // No build is set in these facts, which the report shows as "Build: (none)".
    facts.version = QStringLiteral("1.2.3");
    facts.settingsPath = QStringLiteral("/opt/NCOrvex/NCOrvex.INI");
    facts.ports = ports;
    const QString text = SystemReport::text(facts);
    QVERIFY(text.startsWith(QStringLiteral("NCOrvex\nVersion: 1.2.3\nBuild: (none)\n")));
    QVERIFY(text.contains(QStringLiteral("Settings file: /opt/NCOrvex/NCOrvex.INI\n")));
    // The ports section must come last, so the whole expected block is matched at the end.
    QVERIFY2(text.endsWith(expected), qPrintable(text));
}

void tst_frmAbout::helpAboutShowsModalBoxOwnedByMainWindow()
{
    FakeShellDialogs dialogs;
    frmMain::Config config;
    config.iniPath = m_dir->filePath("NCOrvex.INI");
    config.dialogs = &dialogs;
    // Clears the stored user settings so the main window loads its defaults.
    QSettings(QSettings::UserScope, "NCOrvex", "NCOrvex").clear();
    frmMain main(config);
    // Stopping the timer keeps periodic ticks from changing state during the test.
    main.ExecutionTimer.stop();
    main.Load();
    main.show();

    // Seen from inside the modal loop, then closed with Esc.
    QPointer<frmAbout> seen;
    bool modal = false;
    QString settingsPath;
    // A zero-delay shot fires only once an event loop runs. That loop is the modal one that
    // trigger enters, so the box is then the active modal widget.
    QTimer::singleShot(0, this, [&] {
        seen = qobject_cast<frmAbout *>(QApplication::activeModalWidget());
        // With no modal box the lambda returns early and the checks after trigger fail.
        if (!seen)
            return;
        modal = seen->isModal();
        settingsPath = seen->settingsPath;
        QVERIFY(seen->parentWidget() == &main);
        QTest::keyClick(seen->cmdOK, Qt::Key_Escape);
    });
    QTimer watchdog; // a box that never came would hold the test in its loop
    watchdog.setSingleShot(true);
    // After ten seconds any modal widget still up is closed, so trigger can return.
    connect(&watchdog, &QTimer::timeout, this, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
    watchdog.start(10000);
    main.mnuHelpAbout->trigger();
    // The QPointer is null once the box has been deleted, so closing it also destroys it.
    QVERIFY(seen.isNull()); // destroyed once closed
    QVERIFY(modal);
    // The box was handed the path of the main window's settings file.
    QCOMPARE(settingsPath, main.ini().FullPath());
    QVERIFY(main.findChildren<frmAbout *>().isEmpty());
}

void tst_frmAbout::pictureLeavesTheTaglineClear()
{
    // With the tagline hidden its place shows what the picture draws there:
    // nothing but the dark background, whose lightest colour is 44 5c 7a.
    frmAbout about;
    about.show();
    // Waiting until the window is exposed makes the grab below paint the laid-out window.
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    auto *tagline = about.findChild<QLabel *>(QStringLiteral("lblTagline"));
    QVERIFY(tagline);
    // The tagline is at least as tall as its text needs at its width.
    QVERIFY(tagline->height() >= tagline->heightForWidth(tagline->width()));
    const QRect place = tagline->geometry();
    // With the label hidden, the grab shows only what the box's picture draws in that place.
    tagline->hide();
    const QImage under = about.grab(place).toImage();
    int drawn = 0;
    for (int y = 0; y < under.height(); ++y)
        for (int x = 0; x < under.width(); ++x) {
            const QColor c = under.pixelColor(x, y);
            // Each limit is 8 above a channel of the lightest background colour (0x44+8=0x4c,
            // 0x5c+8=0x64, 0x7a+8=0x82); a pixel brighter on any channel counts as drawn.
            if (c.red() > 0x4c || c.green() > 0x64 || c.blue() > 0x82)
                ++drawn;
        }
    QCOMPARE(drawn, 0);
}

// Creates the application object and runs each private slot in turn, with each data row.
QTEST_MAIN(tst_frmAbout)
#include "tst_frmabout.moc"
