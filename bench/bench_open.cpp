// Opening a large NC program: read, shown, the caret at the end and painted,
// with the time and the memory it took beyond what was in use before. Beside
// NCOrvex's own open (File > Open into a document window), two bare
// QScintilla controls of the same size as the floor: one given the text with
// setText, one filled with the same Scintilla calls NCOrvex makes. The sides
// alternate, several runs each; min and median, and the ratio to the floor.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNCORVEX_BENCH=ON
//   cmake --build build-bench --target bench_open
//   QT_QPA_PLATFORM=offscreen build-bench/bench/bench_open [MB ...]   (default 50 200 1000)
#include "BenchWindow.h"
#include "shell/DocumentText.h"
#include "shell/frmDocument.h"

#include <Qsci/qsciscintilla.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using BenchSupport::median;

namespace
{

using Sci = QsciScintillaBase;

struct Figures {
    std::vector<double> seconds;
    std::vector<double> mb; // peak beyond what was in use before
};

double least(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// The caret to the end and one complete paint, as the operator sees it.
void showEnd(QsciScintillaBase *text)
{
    text->SendScintilla(Sci::SCI_DOCUMENTEND);
    text->viewport()->repaint();
    QApplication::processEvents();
}

// One open, timed and weighed; `open` returns what to throw away after.
// `prepare` runs before the clock starts.
void measure(Figures &into, const std::function<std::function<void()>()> &open,
             const std::function<void()> &prepare = {})
{
    if (prepare)
        prepare();
    QApplication::processEvents();
    const long before = BenchSupport::statusKiB("VmRSS:");
    BenchSupport::resetPeak();
    QElapsedTimer t;
    t.start();
    const std::function<void()> close = open();
    into.seconds.push_back(t.nsecsElapsed() / 1e9);
    into.mb.push_back((BenchSupport::peakSinceResetKiB() - before) / 1024.0);
    close();
    QApplication::processEvents();
}

// A bare control as a program of its own would show it: no lexer, the size
// of NCOrvex's document window.
std::unique_ptr<QsciScintilla> bareControl()
{
    auto text = std::make_unique<QsciScintilla>();
    text->setUtf8(false);
    text->resize(1180, 800);
    text->show();
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    BenchSupport::BigProgramBench bench(argc, argv);
    QApplication &app = bench.app;
    const std::unique_ptr<frmMain> main = BenchSupport::shownMainWindow(bench.dir);
    app.processEvents();

    std::vector<double> sizesMb{50, 200, 1000};
    if (argc > 1) {
        sizesMb.clear();
        for (int i = 1; i < argc; ++i)
            sizesMb.push_back(QString::fromLocal8Bit(argv[i]).toDouble());
    }

    for (const double mb : sizesMb) {
        if (!bench.write(qint64(mb * 1000 * 1000)))
            return 1;
        const qint64 size = QFileInfo(bench.path).size();
        const bool large = size > DocumentText::LargeProgramBytes;
        const int runs = mb > 500 ? 3 : 5;

        Figures ours, setText, sameCalls;
        long lines = 0;
        const auto openOurs = [&]() -> std::function<void()> {
            main->openPath(bench.path);
            frmDocument *doc = main->activeDocument();
            showEnd(doc->rtfText);
            lines = static_cast<long>(doc->rtfText->SendScintilla(Sci::SCI_GETLINECOUNT));
            return [doc] {
                doc->Tag.clear();
                doc->parentWidget()->close();
            };
        };
        // The bare control is shown before the clock starts, as NCOrvex's
        // main window is.
        std::unique_ptr<QsciScintilla> bare;
        const auto makeBare = [&] { bare = bareControl(); };
        // setText takes a QString: the file, its characters and the bytes
        // QScintilla makes of them are all held at once.
        const auto openSetText = [&]() -> std::function<void()> {
            auto text = std::move(bare);
            QFile f(bench.path);
            if (f.open(QIODevice::ReadOnly))
                text->setText(QString::fromLatin1(f.readAll()));
            showEnd(text.get());
            return [t = text.release()] { delete t; };
        };
        // NCOrvex's calls, in 16 MB reads: for a large program a new
        // document without styles, set to 8-bit while empty; else room made
        // in the shown one. The text appended with undo and notices off.
        const auto openSameCalls = [&]() -> std::function<void()> {
            auto text = std::move(bare);
            QFile f(bench.path);
            if (f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                if (large) {
                    const long doc = text->SendScintilla(Sci::SCI_CREATEDOCUMENT,
                                                         static_cast<unsigned long>(size + 1),
                                                         long(Sci::SC_DOCUMENTOPTION_STYLES_NONE));
                    void *document = reinterpret_cast<void *>(static_cast<quintptr>(doc));
                    text->SendScintilla(Sci::SCI_SETDOCPOINTER, 0UL, document);
                    text->SendScintilla(Sci::SCI_RELEASEDOCUMENT, 0UL, document);
                    text->SendScintilla(Sci::SCI_SETCODEPAGE, 0UL);
                }
                QByteArray piece(16 << 20, Qt::Uninitialized);
                text->SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 0UL);
                text->SendScintilla(Sci::SCI_SETMODEVENTMASK, 0UL);
                text->SendScintilla(Sci::SCI_ALLOCATE, static_cast<unsigned long>(size + 1));
                for (qint64 n; (n = f.read(piece.data(), piece.size())) > 0;)
                    text->SendScintilla(Sci::SCI_APPENDTEXT, static_cast<uintptr_t>(n),
                                        piece.constData());
                text->SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 1UL);
            }
            showEnd(text.get());
            return [t = text.release()] { delete t; };
        };

        // setText of a gigabyte would need 4 GB at once; it is left out there.
        const bool withSetText = mb <= 250;
        for (int i = 0; i < runs; ++i) {
            measure(ours, openOurs);
            if (withSetText)
                measure(setText, openSetText, makeBare);
            measure(sameCalls, openSameCalls, makeBare);
        }
        std::printf("\n%.1f MB, %ld lines (%s); %d runs each, alternated\n", size / 1e6, lines,
                    large ? "opened as a large program" : "coloured", runs);
        const auto row = [&](const char *name, const Figures &f) {
            if (f.seconds.empty())
                return;
            std::printf("  %-32s min %7.3f s  median %7.3f s  (%.2fx the same calls)   peak beyond "
                        "before: median %6.0f MB (%.2f MB a MB)\n",
                        name, least(f.seconds), median(f.seconds),
                        median(f.seconds) / median(sameCalls.seconds), median(f.mb),
                        median(f.mb) / (size / 1e6 / 1.048576));
        };
        row("NCOrvex (File > Open)", ours);
        row("bare QScintilla, setText", setText);
        row("bare QScintilla, the same calls", sameCalls);
        if (large)
            std::printf("  target for 1 GB: under 3 s, peak under 1.5 GB\n");
        QFile::remove(bench.path);
    }
    return 0;
}
