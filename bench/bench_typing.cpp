// Typing in a large NC program: a character typed, erased and the erasure
// undone at the start, the middle and the end of 5, 50 and 200 MB programs,
// with accessibility off and on. Each key is timed until it returns (the
// edit, its notices and accessibility events) and then the repaint of the
// control on its own. The floor is the same document with Scintilla's
// modification notices masked, so that nothing but the edit itself is left.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNCORVEX_BENCH=ON
//   cmake --build build-bench --target bench_typing
//   QT_QPA_PLATFORM=offscreen build-bench/bench/bench_typing [MB ...]
#include "BenchWindow.h"
#include "ForceAccessibility.h"
#include "shell/DocumentText.h"
#include "shell/frmDocument.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMdiSubWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

using BenchSupport::median;

namespace
{

using Sci = QsciScintillaBase;

long s_events = 0;

// Stands in for a screen reader's bridge: it resolves every event's object.
void countEvent(QAccessibleEvent *event)
{
    ++s_events;
    event->accessibleInterface();
}

double worst(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

struct Timed {
    std::vector<double> edit;  // until the key returned, ms
    std::vector<double> paint; // the repaint after it, ms
};

void key(DocumentText *text, Timed &into, int k, Qt::KeyboardModifiers mods = Qt::NoModifier,
         const QString &typed = QString())
{
    QElapsedTimer t;
    t.start();
    QKeyEvent down(QEvent::KeyPress, k, mods, typed);
    QApplication::sendEvent(text, &down);
    const double edit = t.nsecsElapsed() / 1e6;
    QKeyEvent up(QEvent::KeyRelease, k, mods, typed);
    QApplication::sendEvent(text, &up);
    t.restart();
    text->viewport()->repaint();
    const double paint = t.nsecsElapsed() / 1e6;
    into.edit.push_back(edit);
    into.paint.push_back(paint);
    // Whatever the edit queued (the status, the toolpath's settle timer).
    QApplication::processEvents();
}

struct Row {
    Timed insert, erase, undo;
};

// Rounds of: type X, erase it, undo the erasure, undo the typing (the
// document is as it was after each round).
Row typeAt(DocumentText *text, qsizetype position, int rounds)
{
    Row row;
    for (int i = 0; i < rounds; ++i) {
        text->SendScintilla(Sci::SCI_GOTOPOS, static_cast<unsigned long>(position));
        text->SendScintilla(Sci::SCI_SCROLLCARET);
        text->viewport()->repaint();
        key(text, row.insert, Qt::Key_X, Qt::NoModifier, QStringLiteral("X"));
        key(text, row.erase, Qt::Key_Backspace);
        key(text, row.undo, Qt::Key_Z, Qt::ControlModifier);
        key(text, row.undo, Qt::Key_Z, Qt::ControlModifier);
    }
    return row;
}

void print(const char *what, const char *where, const Row &row)
{
    std::printf("  %-22s %-6s  insert %6.3f / %6.2f   erase %6.3f / %6.2f   undo %6.3f / %6.2f"
                "   worst edit %6.3f, paint %6.2f\n",
                what, where, median(row.insert.edit), median(row.insert.paint),
                median(row.erase.edit), median(row.erase.paint), median(row.undo.edit),
                median(row.undo.paint),
                std::max({worst(row.insert.edit), worst(row.erase.edit), worst(row.undo.edit)}),
                std::max({worst(row.insert.paint), worst(row.erase.paint), worst(row.undo.paint)}));
}

double editMedian(const Row &row)
{
    std::vector<double> all = row.insert.edit;
    all.insert(all.end(), row.erase.edit.begin(), row.erase.edit.end());
    all.insert(all.end(), row.undo.edit.begin(), row.undo.edit.end());
    return median(all);
}

} // namespace

int main(int argc, char **argv)
{
    BenchSupport::BigProgramBench bench(argc, argv);
    QApplication &app = bench.app;
    QAccessible::installUpdateHandler(countEvent);
    const std::unique_ptr<frmMain> main = BenchSupport::shownMainWindow(bench.dir);
    app.processEvents();

    std::vector<double> sizesMb{5, 50, 200};
    if (argc > 1) {
        sizesMb.clear();
        for (int i = 1; i < argc; ++i)
            sizesMb.push_back(QString::fromLocal8Bit(argv[i]).toDouble());
    }
    const int rounds = 9;
    std::printf("median ms until the key returned / of the repaint after it; %d rounds a row "
                "(targets: edit < 2 ms, paint < 16 ms)\n",
                rounds);
    bool met = true;
    for (const double mb : sizesMb) {
        if (!bench.write(qint64(mb * 1000 * 1000)))
            return 1;
        main->openPath(bench.path);
        frmDocument *doc = main->activeDocument();
        DocumentText *text = doc->rtfText;
        text->setFocus();
        app.processEvents();
        const qsizetype length = text->view().size();
        const long middleLine = static_cast<long>(text->SendScintilla(Sci::SCI_GETLINECOUNT)) / 2;
        const qsizetype middle =
            static_cast<qsizetype>(text->SendScintilla(Sci::SCI_POSITIONFROMLINE, middleLine));
        const struct {
            const char *name;
            qsizetype position;
        } places[] = {{"start", 0}, {"middle", middle}, {"end", length}};
        std::printf("\n%.1f MB (%lld bytes, %s):\n", length / 1e6, static_cast<long long>(length),
                    text->isLargeProgram() ? "large program" : "coloured");

        for (const bool accessible : {false, true}) {
            if (!forceAccessibility(accessible)) {
                std::printf("  accessibility could not be switched %s\n",
                            accessible ? "on" : "off");
                continue;
            }
            s_events = 0;
            for (const auto &p : places) {
                const Row row = typeAt(text, p.position, rounds);
                print(accessible ? "accessibility on" : "accessibility off", p.name, row);
                met &= editMedian(row) < 2.0;
            }
            if (accessible)
                std::printf("  accessibility events heard: %ld\n", s_events);
        }
        forceAccessibility(false);

        // The floor: the same edits with no modification notice at all.
        const long mask = text->SendScintilla(Sci::SCI_GETMODEVENTMASK);
        text->SendScintilla(Sci::SCI_SETMODEVENTMASK, 0UL);
        for (const auto &p : places)
            print("floor (notices masked)", p.name, typeAt(text, p.position, rounds));
        text->SendScintilla(Sci::SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask));

        if (text->view().size() != length)
            std::printf("  the document did not come back to its length!\n");
        doc->Tag.clear(); // no save question
        doc->parentWidget()->close();
        app.processEvents();
        QFile::remove(bench.path);
    }
    std::printf("\nall edit medians under 2 ms: %s\n", met ? "yes" : "no");
    return 0;
}
