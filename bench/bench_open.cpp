// Opens a 50 MB NC program into a document window, shows it and moves the
// caret to the end; prints the seconds this takes and the peak memory.
//
//   cmake -S . -B build-bench -G Ninja -DNCORVEX_BENCH=ON
//   cmake --build build-bench --target bench_open && build-bench/bench/bench_open
#include "BenchWindow.h"
#include "shell/DocumentText.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    BenchSupport::BigProgramBench bench(argc, argv);
    if (!bench.write())
        return 1;
    const long before = BenchSupport::peakKiB();

    const std::unique_ptr<frmMain> main = BenchSupport::shownMainWindow(bench.dir);
    bench.app.processEvents();

    QElapsedTimer t;
    t.start();
    main->openPath(bench.path);
    const double opened = t.nsecsElapsed() / 1e9;
    frmDocument *doc = main->activeDocument();
    doc->rtfText->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    const double atEnd = t.nsecsElapsed() / 1e9;
    doc->rtfText->repaint();
    bench.app.processEvents();
    const double seconds = t.nsecsElapsed() / 1e9;
    std::printf("read and load: %.3f s, caret to end: %.3f s, paint: %.3f s\n", opened,
                atEnd - opened, seconds - atEnd);

    std::printf("file: %.1f MB, %ld lines\n", QFileInfo(bench.path).size() / 1e6,
                doc->rtfText->lines() > 0 ? static_cast<long>(doc->rtfText->lines()) : 0L);
    std::printf("open, show, caret to end: %.3f s (target < 0.5 s)\n", seconds);
    std::printf("peak memory: %.0f MB (before opening: %.0f MB; target < 350 MB)\n",
                BenchSupport::peakKiB() / 1024.0, before / 1024.0);
    doc->Tag.clear(); // no save question on exit
    return 0;
}
