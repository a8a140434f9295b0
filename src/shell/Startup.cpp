#include "shell/Startup.h"

#include "link/TempFiles.h"
#include "settings/Installation.h"
#include "settings/SettingsCatalogue.h"
#include "settings/clsIniFile.h"
#include "shell/Pictures.h"
#include "shell/StringTable.h"
#include "shell/WhenShown.h"
#include "shell/WidgetHost.h"
#include "shell/frmAbout.h"
#include "shell/frmMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QSaveFile>
#include <QScreen>
#include <QSplashScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QVariant>

namespace
{

// The number a control stores in its Tag (a dynamic property "Tag").
QString tagOf(const QObject *o)
{
    return o->property("Tag").toString();
}

bool strictText(const StringTable &table, const QString &stored, QString *text)
{
    qint16 n = 0;
    return ResourceNumber::toInt16(stored, &n) && table.lookup(n, text);
}

bool leadingText(const StringTable &table, const QString &stored, QString *text)
{
    qint16 n = 0;
    return ResourceNumber::leadingToInt16(stored, &n) && n > 0 && table.lookup(n, text);
}

void setCaption(QWidget *w, const QString &text)
{
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->setText(text);
    else if (auto *g = qobject_cast<QGroupBox *>(w))
        g->setTitle(text);
    else if (auto *l = qobject_cast<QLabel *>(w))
        l->setText(text);
    else
        w->setWindowTitle(text);
}

// Where this copy finds its parts and what it opened, one "name: value" per
// line: an installation check that needs no screen. The About box is asked
// for the puzzle, so the check follows the path the hidden word takes.
bool writeStartupReport(const QString &path, frmMain &main)
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    frmAbout about(&main);
    const QString puzzle = about.puzzlePath();
    QString text;
    text += QStringLiteral("installed: %1\n")
                .arg(Installation::isInstalled(programFolder) ? QStringLiteral("yes")
                                                              : QStringLiteral("no"));
    text += QStringLiteral("program: %1\n").arg(QCoreApplication::applicationFilePath());
    text += QStringLiteral("settings: %1\n").arg(main.ini().FullPath());
    text += QStringLiteral("help: %1\n").arg(main.helpFile);
    text += QStringLiteral("puzzle: %1 (%2)\n")
                .arg(puzzle, QFileInfo(puzzle).isFile() ? QStringLiteral("found")
                                                        : QStringLiteral("missing"));
    for (const frmDocument *doc : main.openDocuments())
        text += QStringLiteral("document: %1\n").arg(doc->filePath());
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.commit()) {
        qCritical("NCOrvex: could not write the start-up report \"%s\": %s", qPrintable(path),
                  qPrintable(out.errorString()));
        return false;
    }
    return true;
}

} // namespace

void ApplyResourceStrings(QWidget *window, const StringTable &table)
{
    QString text;
    if (strictText(table, tagOf(window), &text))
        window->setWindowTitle(text);

    // The window's font comes from entries 20 and 21 when the table has them.
    QFont font = window->font();
    bool fontChanged = false;
    if (table.lookup(20, &text)) {
        font.setFamily(text);
        fontChanged = true;
    }
    qint16 size = 0;
    if (table.lookup(21, &text) && ResourceNumber::toInt16(text, &size) && size > 0) {
        font.setPointSize(size);
        fontChanged = true;
    }
    if (fontChanged)
        window->setFont(font);

    // Menus: the caption is the number.
    for (QMenu *menu : window->findChildren<QMenu *>()) {
        if (strictText(table, menu->title(), &text))
            menu->setTitle(text);
        for (QAction *a : menu->actions()) {
            if (a->isSeparator() || a->menu())
                continue;
            if (strictText(table, a->text(), &text))
                a->setText(text);
        }
    }
    // Toolbar buttons: the tool tip first, then the caption.
    for (QToolBar *bar : window->findChildren<QToolBar *>()) {
        for (QAction *a : bar->actions()) {
            if (a->isSeparator())
                continue;
            if (strictText(table, a->toolTip(), &text))
                a->setToolTip(text);
            if (strictText(table, a->text(), &text))
                a->setText(text);
        }
    }
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (qobject_cast<QMenu *>(w) || qobject_cast<QToolBar *>(w))
            continue;
        if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                if (strictText(table, tabs->widget(i)->property("Tag").toString(), &text))
                    tabs->setTabText(i, text);
                if (strictText(table, tabs->tabToolTip(i), &text))
                    tabs->setTabToolTip(i, text);
            }
            continue;
        }
        if (qobject_cast<QLabel *>(w)) {
            if (strictText(table, tagOf(w), &text))
                setCaption(w, text);
            continue;
        }
        if (w->property("Tag").isValid() && leadingText(table, tagOf(w), &text))
            setCaption(w, text);
        if (!w->toolTip().isEmpty() && leadingText(table, w->toolTip(), &text))
            w->setToolTip(text);
    }
}

int Main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("NCOrvex"));
    // Lets the desktop match the windows to the installed menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("ncorvex"));
    QApplication::setWindowIcon(Pictures::applicationIcon());

    // The splash stays on screen while the main window loads.
    const QSize splashSize(517, 433); // 7755 x 6495 twips at 96 dpi
    QSplashScreen splash(Pictures::splash(splashSize));
    splash.show();
    app.processEvents();

    WidgetHost host;
    Host::install(&host);
    // What a killed copy of the program left: a full copy of a program in
    // a folder nobody would ever clean.
    TempFiles::removeAbandoned();

    frmMain::Config config;
    // A rehearsal against the simulated control (scripts/run --demo): COM 1
    // reaches the simulator through a settings file of this run only, so
    // the operator's own settings stay as they are.
    QTemporaryDir demoDir;
    const QString demoPort = qEnvironmentVariable("NCORVEX_DEMO_PORT");
    if (!demoPort.isEmpty() && demoDir.isValid()) {
        config.iniPath = demoDir.filePath(QStringLiteral("NCOrvex.INI"));
        clsIniFile demo(config.iniPath);
        SettingsCatalogue::writeText(demo, SettingsCatalogue::comDevice(1), demoPort);
    }
    // An installed copy shows the help pages installed with it, which a
    // shop may have extended; otherwise the built-in ones.
    const QString installedHelp = Installation::helpFile(QCoreApplication::applicationDirPath());
    if (!installedHelp.isEmpty())
        config.helpFile = installedHelp;
    // The whole argument text names the file to open.
    config.commandLine = QApplication::arguments().mid(1).join(QLatin1Char(' '));
    frmMain main(config);
    host.setOwner(&main);
    main.Load();
    // Closed before the main window shows: QSplashScreen::finish() would
    // wait up to a second for a window not yet on screen.
    splash.close();
    main.showMaximized();
    // NCORVEX_STARTUP_REPORT=FILE: start, write the report once the main
    // window has painted, end.
    const QString reportPath = qEnvironmentVariable("NCORVEX_STARTUP_REPORT");
    if (!reportPath.isEmpty())
        afterFirstPaint(&main, [&main, reportPath] {
            QCoreApplication::exit(writeStartupReport(reportPath, main) ? 0 : 1);
        });
    const int rc = app.exec();
    Host::install(nullptr);
    return rc;
}
