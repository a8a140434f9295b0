#pragma once

// What the benchmarks of the editor's window share: the main window as the
// user has it and, for those over the large program, where they start.
#include "BenchSupport.h"
#include "shell/frmMain.h"
#include "tests/support/FakeHost.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace BenchSupport
{

// The main window with settings of its own in `dir`: loaded, 1200 x 900
// pixels and shown.
inline std::unique_ptr<frmMain> shownMainWindow(const QTemporaryDir &dir)
{
    frmMain::Config config;
    config.iniPath = dir.filePath("NCOrvex.INI");
    auto main = std::make_unique<frmMain>(config);
    main->Load();
    main->resize(1200, 900);
    main->show();
    return main;
}

// A benchmark over the program of writeBigProgram: settings apart from the
// user's, messages answered by FakeHost, and the program in a folder of its
// own once write() succeeded.
struct BigProgramBench {
    BigProgramBench(int &argc, char **argv) : app(argc, argv) {}
    bool write(qint64 bytes = 50LL * 1000 * 1000) { return writeBigProgram(path, bytes); }

    struct TestMode {
        TestMode() { QStandardPaths::setTestModeEnabled(true); }
    } testMode;
    QApplication app;
    FakeHost host;
    QTemporaryDir dir;
    const QString path = dir.filePath("big.nc");
};

} // namespace BenchSupport
