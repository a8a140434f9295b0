// The NC interpreter over large programs: throughput against reading the
// same file in pieces (its floor), and memory per move with the toolpath
// kept, on 20 and 200 MB programs written here (3D surfacing: short feeds
// and arcs, with rapids between passes).
//
// Then the view: the first complete picture of a program of about 2 million
// moves after it is handed over, and the redraw after a zoom and a pan
// (software rendering; run it under Xvfb or offscreen).
//
//     bench_toolpath [MB MB]     (default 20 200; 0 skips one)
#include "BenchSupport.h"
#include "nc/NcInterpreter.h"
#include "nc/NcSinks.h"
#include "nc/Toolpath.h"
#include "nc/ToolpathJob.h"
#include "nc/ToolpathPanel.h"
#include "nc/ToolpathView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// Writes 2000-move batches until at least `size` bytes are out, so the file can exceed `size` by
// up to one batch plus the 8-byte ending. Memory stays at one batch.
bool writeSurfacing(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // The program's header goes out in front of the first batch; after the first write `chunk` is
    // empty, so the loop test becomes `written < size`.
    QByteArray chunk = "%\r\nO1234\r\nG21 G90 G17 G94\r\nT1 M6\r\nS8000 M3\r\nG0 X0 Y0 Z5\r\n";
    qint64 written = 0;
    long n = 0;
    while (written + chunk.size() < size) {
        for (int i = 0; i < 2000; ++i, ++n) {
            // x steps 0.025 over the 4000 moves of a pass (0 to 99.975), and y moves 0.5 a pass.
            // The pass number wraps after 4000 passes, and z follows a surface between -2 and 0.
            const double x = double(n % 4000) * 0.025;
            const double y = double(n / 4000 % 4000) * 0.5;
            const double z = -1 - std::sin(x * 0.1) * std::cos(y * 0.1);
            // The first move of each pass retracts, rapids to the pass's start at X0 and plunges
            // to the surface at the feed rate.
            if (n % 4000 == 0) {
                chunk += "G0 Z5\r\nX0 Y" + QByteArray::number(y, 'f', 3) + "\r\nG1 Z" +
                         QByteArray::number(z, 'f', 4) + " F800\r\n";
            } else if (n % 50 == 25) {
                chunk += "G2 X" + QByteArray::number(x, 'f', 4) + " Y" +
                         QByteArray::number(y, 'f', 3) + " I0.0125 J0\r\n";
            } else {
                chunk += "G1 X" + QByteArray::number(x, 'f', 4) + " Z" +
                         QByteArray::number(z, 'f', 4) + "\r\n";
            }
        }
        if (f.write(chunk) != chunk.size())
            return false;
        written += chunk.size();
        chunk.clear();
    }
    // "M30\r\n" and "%\r\n" make exactly 8 bytes, so a short final write fails the whole program.
    return f.write("M30\r\n%\r\n") == 8;
}

// The floor: reading the program in the interpreter's pieces and finding its lines.
double readSeconds(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    QElapsedTimer t;
    t.start();
    // 256 KiB pieces, left uninitialised, since `read` fills them before they are used.
    QByteArray piece(256 * 1024, Qt::Uninitialized);
    qint64 lines = 0;
    for (;;) {
        const qint64 got = f.read(piece.data(), piece.size());
        if (got <= 0)
            break;
        // Counts only the `got` bytes, so a short last read does not count stale bytes from the
        // piece before.
        lines += std::count(piece.constData(), piece.constData() + got, '\n');
    }
    const double s = double(t.nsecsElapsed()) / 1e9;
    // -1 marks a file with no lines, as when it could not be read.
    return lines > 0 ? s : -1;
}

bool run(qint64 bytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("SURFACE.NC");
    if (!writeSurfacing(path, bytes)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    const double mb = double(bytes) / 1e6;
    // Programs over 64 MiB get one run and smaller ones three, so the default 200 MB size runs
    // once.
    const int runs = bytes > 64LL * 1024 * 1024 ? 1 : 3;
    std::vector<double> times, floors;
    qint64 moves = 0, toolpathBytes = 0;
    long beyondToolpathKiB = 0;
    for (int r = 0; r < runs; ++r) {
        floors.push_back(readSeconds(path));
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        // The peak is reset and the start figure taken before the sinks exist, so their whole
        // growth falls inside the measurement.
        BenchSupport::resetPeak();
        const long before = BenchSupport::statusKiB("VmRSS:");
        Toolpath toolpath;
        NcExtents extents;
        NcTimeEstimate estimate;
        // The interpreter gets only the fan-out, which is built over the toolpath, the extents and
        // the time estimate.
        NcFanOut all({&toolpath, &extents, &estimate});
        NcInterpreter nc(all);
        QElapsedTimer t;
        t.start();
        if (!nc.run(f)) {
            std::fprintf(stderr, "%s\n", qPrintable(nc.errorString()));
            return false;
        }
        times.push_back(double(t.nsecsElapsed()) / 1e9);
        moves = toolpath.size();
        toolpathBytes = toolpath.bytes();
        // The peak growth of the run minus the toolpath's own bytes, in KiB: memory the
        // interpretation needed beyond what it keeps.
        beyondToolpathKiB = BenchSupport::peakSinceResetKiB() - before - long(toolpathBytes / 1024);
    }
    std::sort(times.begin(), times.end());
    std::sort(floors.begin(), floors.end());
    // Best and median of the sorted times; with one run both are the same value.
    const double best = times.front(), median = times[times.size() / 2];
    std::printf("%7.1f MB  %9lld moves  interpret min %.3f s median %.3f s  %6.1f MB/s  "
                "floor (read, find lines) %.3f s  ratio %.1f\n",
                mb, static_cast<long long>(moves), best, median, mb / best, floors.front(),
                best / std::max(1e-9, floors.front()));
    std::printf(
        "           toolpath %.1f MB = %.1f bytes a move (32 stored, the rest unused block tail); "
        "peak memory beyond the toolpath %ld KiB\n",
        double(toolpathBytes) / 1e6, double(toolpathBytes) / double(std::max<qint64>(1, moves)),
        beyondToolpathKiB);
    return true;
}

// The view over about 2 million moves (a 60 MB program).
bool view()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("SURFACE.NC");
    // 60 MiB of surfacing gives the view about 2 million moves.
    if (!writeSurfacing(path, 60LL * 1024 * 1024))
        return false;
    ToolpathPanel panel;
    panel.resize(1000, 700);
    panel.show();
    QSignalSpy ready(&panel, &ToolpathPanel::resultReady);
    QElapsedTimer t;
    t.start();
    // The settle interval is set to zero before the hand-over, and the clock already runs from
    // just before it.
    panel.setSettleInterval(0);
    panel.setProgramFile(path);
    // Up to 60 s for `resultReady`; without it the view has nothing to draw and the benchmark
    // fails.
    if (!ready.wait(60000))
        return false;
    ToolpathView *view = panel.view();
    // `repaint` draws at once, so `first` ends with the picture painted rather than merely
    // scheduled.
    view->repaint();
    const double first = double(t.nsecsElapsed()) / 1e6;
    const qsizetype moves = view->result()->toolpath.size();
    std::vector<double> zoom, pan;
    for (int i = 0; i < 7; ++i) {
        const QPointF at(view->width() / 2.0 + i, view->height() / 2.0);
        // One wheel notch, alternately in and out, so the scale returns near its start. The point
        // shifts a pixel each time so that no two events are identical.
        QWheelEvent wheel(at, view->mapToGlobal(at), {}, {0, i % 2 ? -120 : 120}, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        t.restart();
        QApplication::sendEvent(view, &wheel);
        view->repaint();
        zoom.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    for (int i = 0; i < 7; ++i) {
        const QPointF from(view->width() / 2.0, view->height() / 2.0);
        const QPointF to = from + QPointF(40, 25);
        // Press and move go out before the clock restarts, so only the release and the repaint are
        // timed as the pan.
        QMouseEvent press(QEvent::MouseButtonPress, from, view->mapToGlobal(from), Qt::MiddleButton,
                          Qt::MiddleButton, Qt::NoModifier);
        QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton,
                         Qt::MiddleButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, to, view->mapToGlobal(to), Qt::MiddleButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
        QApplication::sendEvent(view, &move);
        t.restart();
        QApplication::sendEvent(view, &release);
        view->repaint();
        pan.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // With 7 samples, index 3 is the median and the front is the minimum.
    std::sort(zoom.begin(), zoom.end());
    std::sort(pan.begin(), pan.end());
    std::printf(
        "view: %lld moves; first complete picture %.0f ms after the program was handed over "
        "(target 1500)\n",
        static_cast<long long>(moves), first);
    std::printf("      redraw after a zoom: min %.1f ms median %.1f ms; after a pan: min %.1f ms "
                "median %.1f ms (target 40)\n",
                zoom.front(), zoom[zoom.size() / 2], pan.front(), pan[pan.size() / 2]);
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::printf("NC interpreter throughput (target: at least 50 MB/s, memory flat apart from the "
                "toolpath)\n");
    const int interpreted = BenchSupport::runSized(app.arguments(), {{20, run}, {200, run}});
    // The throughput lines are written out before the view's long preparation begins.
    std::fflush(stdout);
    // A failed view makes the exit status 1; otherwise the status is that of the interpreter runs.
    return view() ? interpreted : 1;
}
