// Find Next and All Cases over a 10 MB NC program in a shown document
// window of the main window. Run by hand:
//   QT_QPA_PLATFORM=offscreen build-bench/bench/bench_search
#include "BenchWindow.h"
#include "BufferTarget.h"
#include "host/Host.h"
#include "search/SearchOperations.h"
#include "search/TextSearch.h"
#include "shell/DocumentText.h"
#include "shell/frmDocument.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{

// 350 000 blocks of about 29 bytes; four in seven hold "G02", and "M30"
// stands only in the last line, so that a search for it reads everything.
QByteArray program(int *matches)
{
    // Reserving 11 MiB up front covers the roughly 10 MB text (350 000 blocks of about 29 bytes),
    // so the appends below do not reallocate as it grows.
    QByteArray text;
    text.reserve(11 * 1024 * 1024);
    *matches = 0;
    for (int n = 0; n < 350000; ++n) {
        // n % 7 runs from 0 to 6, and only 0 to 3 give an arc; 350 000 is 50 000 sevens, so
        // `matches` ends at exactly 200 000.
        const bool arc = n % 7 < 4;
        *matches += arc;
        // For n = 3 the block is "N30 G02 X3.5 Y3.5 F200\r\n". Line numbers step by ten, so the
        // last block is N3499990, which one of the finds looks for.
        text += "N" + QByteArray::number(n * 10) + (arc ? " G02" : " G01") + " X" +
                QByteArray::number(n % 977) + ".5 Y" + QByteArray::number(n % 613) + " F200\r\n";
    }
    // No block holds the letter M, so both "M30" and a case-ignored "m" can only be found here.
    text += "M30\r\n";
    return text;
}

// Holds the pair from the run whose work grew memory the most over its own start, not the run with
// the highest absolute figure.
struct Peak {
    double mib = 0;    // the highest memory in use during a run's work
    double before = 0; // the memory in use when that run began
};

// Median of `runs` runs, in milliseconds; `prepare` is not timed. With
// `peak`, also the memory the work took at most.
double median(int runs, const std::function<void()> &prepare, const std::function<void()> &work,
              Peak *peak = nullptr)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        prepare();
        // With no `peak`, short-circuiting skips resetPeak. `sampled` is also false when resetPeak
        // reports false, and such runs never update the peak.
        const bool sampled = peak && BenchSupport::resetPeak();
        // Read after `prepare`, so memory held by the preparation is not counted as growth of the
        // work.
        const double before = BenchSupport::statusKiB("VmRSS:") / 1024.0;
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(t.nsecsElapsed() / 1e6);
        const double mib = BenchSupport::peakSinceResetKiB() / 1024.0;
        // Compares growth (peak minus start), so a run that began with more memory in use does not
        // win just for that.
        if (sampled && mib - before > peak->mib - peak->before)
            *peak = {mib, before};
    }
    std::sort(ms.begin(), ms.end());
    // `runs` must be at least one. With 7 runs this is the fourth smallest and with 5 the third;
    // an even count would take the upper of the middle two.
    return ms[ms.size() / 2];
}

class QuietHost : public EventLoopHost
{
public:
    MsgAnswer message(const QString &, MsgIcon, MsgButtons, const QString &) override
    {
        // Every question is answered with Cancel, so no dialog waits for a click in an unattended
        // run.
        return MsgAnswer::Cancel;
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Qt's test mode moves the standard writable locations away from the user's own, so the
    // benchmark does not read or write the user's settings.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QuietHost host;
    Host::install(&host);

    int matches = 0;
    const QByteArray source = program(&matches);
    std::printf("document: %.1f MB, %d matches of \"G02\"\n", source.size() / 1048576.0, matches);

    QTemporaryDir dir;
    const QString path = dir.filePath("search.nc");
    {
        QFile f(path);
        // A short write would leave a different document than `source`, and the counts checked
        // later would not hold, so the run stops with status 1.
        if (!f.open(QIODevice::WriteOnly) || f.write(source) != source.size())
            return 1;
    }
    const std::unique_ptr<frmMain> main = BenchSupport::shownMainWindow(dir);
    main->openPath(path);
    app.processEvents();
    frmDocument *window = main->activeDocument();
    // No active document means opening the file failed; there is nothing to time.
    if (!window)
        return 1;
    DocumentText &doc = *window->rtfText;
    // The user sees the result: the timed work ends with the window painted.
    const auto shown = [&] {
        doc.repaint();
        app.processEvents();
    };
    // The same bytes outside any control, to set the search cost against the document window's.
    BufferTarget buffer(source);
    struct Find {
        const char *what;
        FindRequest request;
    };
    // The third field is true only in the entry labelled with Word Wrap; the flags are 0,
    // MatchCase or WholeWord.
    const Find finds[] = {
        {"\"M30\", case ignored", {"M30", 0, false}},
        {"\"M30\", match case", {"M30", TextSearch::MatchCase, false}},
        {"\"M30\", whole word", {"M30", TextSearch::WholeWord, false}},
        {"\"m\", case ignored (one byte)", {"m", 0, false}},
        {"\"N3499990 G01\", case ignored", {"N3499990 G01", 0, false}},
        {"absent \"X999.5\" (common bytes)", {"X999.5", 0, false}},
        {"absent \"G17\", with Word Wrap", {"G17", 0, true}},
        {"absent \"7\", whole word", {"7", TextSearch::WholeWord, false}},
        {"absent \"F20\" (in every F200), whole word", {"F20", TextSearch::WholeWord, false}},
    };
    std::printf("\nFind Next from the top to the last line (target < 50 ms):\n");
    for (const Find &f : finds) {
        // FindNext writes where it found the text here; the buffer runs reuse the same variable,
        // so the control's result is copied before them.
        qint32 position = 0;
        const double onControl = median(
            7,
            [&] {
                // Each run starts from the top, so a find in the last line reads the whole
                // document. The paint happens in `prepare`, outside the timing.
                doc.setSelStart(0);
                shown();
            },
            [&] { SearchOperations::FindNext(doc, f.request, position); });
        const qint32 found = position;
        const double onBuffer = median(
            7, [&] { buffer.setSelStart(0); },
            [&] { SearchOperations::FindNext(buffer, f.request, position); });
        std::printf("  %-44s found at %9d: document control %6.1f ms, plain buffer %6.1f ms\n",
                    f.what, found, onControl, onBuffer);
    }

    std::printf("\nAll Cases \"G02\" -> \"G03\" in the shown window, painted (target < 150 ms):\n");
    const ReplaceRequest all{"G02", "G03", 0, SearchOperations::AllCases};
    qint32 position = 0;
    // Each replace changes the document, and a second run would find no "G02". Every run therefore
    // starts from the original text, already painted, so only the replace and its paint are timed.
    const auto fresh = [&] {
        doc.setContent(source);
        shown();
    };
    Peak peak;
    const double onControl = median(
        7, fresh,
        [&] {
            SearchOperations::ReplaceInDocument(doc, all, position);
            shown();
        },
        &peak);
    // Checked after the last run: all 200 000 "G02" must have become "G03" and none may be left.
    const bool controlRight = doc.bytes().count("G03") == matches && doc.bytes().count("G02") == 0;
    const double onBuffer = median(
        5, [&] { buffer.text = source; },
        [&] { SearchOperations::ReplaceInDocument(buffer, all, position); });
    qsizetype count = 0;
    // `replaceAll` builds new text from the unchanged `source`, so nothing needs restoring;
    // `count` receives the number of replacements.
    const double textOnly = median(
        5, [] {}, [&] { SearchOperations::replaceAll(source, "G02", "G03", 0, &count); });
    std::printf("  document window %.1f ms (%s), plain buffer %.1f ms, building the new text "
                "alone %.1f ms (%lld replacements)\n",
                onControl, controlRight ? "result checked" : "WRONG RESULT", onBuffer, textOnly,
                static_cast<long long>(count));
    // `peak.mib` stays 0 when no run could sample its own peak, and then only the whole process's
    // peak is available.
    if (peak.mib > 0)
        std::printf("  peak memory during All Cases: %.0f MB (%.0f MB in use before, %.0f MB "
                    "more)\n",
                    peak.mib, peak.before, peak.mib - peak.before);
    else
        std::printf("  peak memory of the process: %.0f MB (no per-operation peak here)\n",
                    BenchSupport::peakKiB() / 1024.0);

    // Each whole-word match grows by four bytes, so the document gains 800 000 bytes in every run.
    const ReplaceRequest grow{"G02", "G02 G02", TextSearch::WholeWord, SearchOperations::AllCases};
    const double growing = median(5, fresh, [&] {
        SearchOperations::ReplaceInDocument(doc, grow, position);
        shown();
    });
    std::printf("  \"G02\" -> \"G02 G02\", whole word, document window %.1f ms\n", growing);
    window->Tag.clear(); // no save question on exit
    // The exit status rests only on the All Cases check, not on any time against its target.
    return controlRight ? 0 : 1;
}
