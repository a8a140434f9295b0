// Caret keys at the end of a 50 MB NC program with accessibility switched on,
// as under a screen reader: each key press is timed with its repaint and the
// questions a screen reader asks after a caret move (caret offset, the line
// or character there, the length). Also times the open with accessibility on.
//
//   cmake -S . -B build-bench -G Ninja -DNCORVEX_BENCH=ON
//   cmake --build build-bench --target bench_caret
//   QT_QPA_PLATFORM=offscreen build-bench/bench/bench_caret
#include "BenchWindow.h"
#include "ForceAccessibility.h"
#include "shell/DocumentText.h"
#include "shell/frmDocument.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <algorithm>
#include <cstdio>
#include <typeinfo>
#include <vector>

using BenchSupport::median;

namespace
{

long s_events = 0;

// Stands in for the platform's bridge: with a handler installed Qt hands
// every accessibility event to it.
void countEvent(QAccessibleEvent *event)
{
    ++s_events;
    // The bridge resolves the interface of every event's object.
    event->accessibleInterface();
}

// What a screen reader asks after the caret moved.
void askAsScreenReader(QAccessibleInterface *iface, QAccessible::TextBoundaryType boundary)
{
    QAccessibleTextInterface *text = iface ? iface->textInterface() : nullptr;
    if (!text)
        return;
    const int caret = text->cursorPosition();
    int start = 0, end = 0;
    text->textAtOffset(caret, boundary, &start, &end);
    text->characterCount();
    text->selectionCount();
}

struct Press {
    double key = 0;       // the key, its repaint and the events it raised, ms
    double questions = 0; // the screen reader's questions afterwards, ms
};

Press press(QWidget *target, QAccessibleInterface *iface, int key,
            QAccessible::TextBoundaryType boundary, const QString &typed = QString())
{
    QElapsedTimer t;
    t.start();
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, typed);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, typed);
    QApplication::sendEvent(target, &up);
    target->repaint();
    QApplication::processEvents();
    Press p;
    p.key = t.nsecsElapsed() / 1e6;
    askAsScreenReader(iface, boundary);
    p.questions = t.nsecsElapsed() / 1e6 - p.key;
    return p;
}

} // namespace

int main(int argc, char **argv)
{
    BenchSupport::BigProgramBench bench(argc, argv);
    if (!bench.write())
        return 1;
    QApplication &app = bench.app;

    QAccessible::installUpdateHandler(countEvent);
    forceAccessibility(true);

    const std::unique_ptr<frmMain> main = BenchSupport::shownMainWindow(bench.dir);
    app.processEvents();

    QElapsedTimer t;
    t.start();
    main->openPath(bench.path);
    frmDocument *doc = main->activeDocument();
    DocumentText *text = doc->rtfText;
    text->setFocus();
    // A screen reader looks at the control that has the focus.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(text);
    text->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    text->repaint();
    app.processEvents();
    const double opened = t.nsecsElapsed() / 1e9;
    std::printf("accessibility active: %s; the control's interface: %s (%s)\n",
                QAccessible::isActive() ? "yes" : "no",
                iface && iface->textInterface() ? "text interface" : "none",
                iface ? typeid(*iface).name() : "-");
    std::printf("open, show, caret to end with accessibility on: %.3f s\n", opened);

    struct Key {
        const char *name;
        int key;
        QAccessible::TextBoundaryType boundary;
    };
    const Key keys[] = {
        {"Up", Qt::Key_Up, QAccessible::LineBoundary},
        {"Down", Qt::Key_Down, QAccessible::LineBoundary},
        {"Left", Qt::Key_Left, QAccessible::CharBoundary},
        {"Right", Qt::Key_Right, QAccessible::CharBoundary},
        {"Home", Qt::Key_Home, QAccessible::LineBoundary},
        {"End", Qt::Key_End, QAccessible::LineBoundary},
    };
    std::printf("\nkey press near the end (%lld bytes) with its repaint, then a screen reader's "
                "questions (target < 5 ms for the key):\n",
                static_cast<long long>(text->view().size()));
    const int presses = 15;
    std::vector<double> keyMs, askMs;
    for (const Key &k : keys) {
        text->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        text->SendScintilla(QsciScintillaBase::SCI_LINEUP);
        app.processEvents();
        std::vector<double> ms, asked;
        for (int i = 0; i < presses; ++i) {
            // Every other press goes back, so the caret stays near the end.
            int key = k.key;
            if (i % 2 == 1 && (key == Qt::Key_Up || key == Qt::Key_Down))
                key = key == Qt::Key_Up ? Qt::Key_Down : Qt::Key_Up;
            if (i % 2 == 1 && (key == Qt::Key_Left || key == Qt::Key_Right))
                key = key == Qt::Key_Left ? Qt::Key_Right : Qt::Key_Left;
            const Press p = press(text, iface, key, k.boundary);
            ms.push_back(p.key);
            asked.push_back(p.questions);
        }
        keyMs.insert(keyMs.end(), ms.begin(), ms.end());
        askMs.insert(askMs.end(), asked.begin(), asked.end());
        std::printf("  %-6s key median %8.2f ms, worst %8.2f ms; questions median %8.2f ms\n",
                    k.name, median(ms), *std::max_element(ms.begin(), ms.end()), median(asked));
    }
    std::printf("  all caret keys (%d presses): key median %.2f ms, worst %.2f ms; questions "
                "median %.2f ms\n",
                static_cast<int>(keyMs.size()), median(keyMs),
                *std::max_element(keyMs.begin(), keyMs.end()), median(askMs));

    // Typing is no caret move; QScintilla turns every edit into an event
    // whose offset it counts from the start, whether or not a tool listens.
    const auto typingMs = [&] {
        std::vector<double> ms;
        for (int i = 0; i < 6; ++i)
            ms.push_back(press(text, iface, i % 2 ? Qt::Key_Backspace : Qt::Key_X,
                               QAccessible::CharBoundary, i % 2 ? QString() : QStringLiteral("X"))
                             .key);
        return median(ms);
    };
    std::printf("  typing or deleting a character at the end: median %.2f ms\n", typingMs());
    std::printf("accessibility events seen: %ld; peak memory %.0f MB\n", s_events,
                BenchSupport::peakKiB() / 1024.0);
    if (forceAccessibility(false))
        std::printf("with accessibility off: typing or deleting at the end, median %.2f ms\n",
                    typingMs());
    doc->Tag.clear(); // no save question on exit
    return 0;
}
