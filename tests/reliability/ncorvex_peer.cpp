// A second NCOrvex main window in a process of its own, for the tests of two
// programs sharing one settings file and one port. It runs the main window
// on the settings file given, does one thing, prints every message it was
// shown on its own line ("message: ...") and ends.
//
//   ncorvex_peer INI apply N   Options > Apply, N times over
//   ncorvex_peer INI send N    To CNC with a program of N bytes
//   ncorvex_peer INI put KEY N the keys KEY0 .. KEY<N-1>, one write each,
//                              with no main window
//   ncorvex_peer INI die N     dies (abort) holding the settings file's
//                              lock, as a program that crashed in a write
#include "../shell/FakeShellDialogs.h"
#include "FakeHost.h"
#include "options/frmOptions.h"
#include "shell/DocumentText.h"
#include "shell/frmDocument.h"
#include "settings/clsIniFile.h"
#include "shell/frmMain.h"

#include <QApplication>
#include <QComboBox>
#include <QLockFile>
#include <QPushButton>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[2] == QLatin1String("put")) {
        clsIniFile file(args[1]);
        std::printf("started\n");
        std::fflush(stdout);
        for (int i = 0; i < args[4].toInt(); ++i) {
            if (!file.PutInt(args[3] + QString::number(i), qint16(i)))
                std::printf("error: %s\n", qPrintable(file.LastError()));
        }
        std::fflush(stdout);
        return 0;
    }
    if (args.size() != 4)
        return 2;
    const int count = args[3].toInt();
    if (args[2] == QLatin1String("die")) {
        QLockFile lock(args[1] + QStringLiteral(".lock"));
        if (!lock.tryLock(count))
            return 3;
        std::printf("locked\n");
        std::fflush(stdout);
        std::abort();
    }

    FakeHost host;
    FakeShellDialogs dialogs;
    frmMain::Config config;
    config.iniPath = args[1];
    config.dialogs = &dialogs;
    frmMain main(config);
    main.ExecutionTimer.stop();
    main.Load();
    main.show();
    std::printf("started\n");
    std::fflush(stdout);

    if (args[2] == QLatin1String("apply")) {
        frmOptions *options = main.options();
        for (int i = 0; i < count; ++i) {
            options->show();
            options->BaudRate->setCurrentIndex(i % 2 ? 2 : 3);
            options->Apply->click();
        }
    } else if (args[2] == QLatin1String("send")) {
        frmDocument *doc = main.NewDocument();
        doc->rtfText->setContent(QByteArray(count, 'Y'));
        main.ExecutionTimer_Timer();
        main.download();
    }
    for (const FakeHost::Message &m : host.messages)
        std::printf("message: %s\n", qPrintable(m.text));
    std::fflush(stdout);
    return 0;
}
