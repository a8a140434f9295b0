// A second NCOrvex main window in a process of its own, for the tests of two
// programs sharing one settings file and one port. It runs the main window
// on the settings file given, does one thing, prints every message it was
// shown on its own line ("message: ...") and ends.
//
//   ncorvex_peer INI apply N   Options > Apply, N times over
//   ncorvex_peer INI send N    To CNC with a program of N bytes
#include "../shell/FakeShellDialogs.h"
#include "FakeHost.h"
#include "options/frmOptions.h"
#include "shell/DocumentText.h"
#include "shell/frmDocument.h"
#include "shell/frmMain.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QStandardPaths>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    const int count = args[3].toInt();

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
