// Start-up: from starting the program to the first paint of its main
// window, with no file, for NCOrvex (its start-up report, written after that
// paint) and for a bare QScintilla program that shows one control maximised
// (the floor). The two alternate, several runs each; min, median and the
// ratio to the floor.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNCORVEX_BENCH=ON
//   cmake --build build-bench --target bench_startup NCOrvex startup_bare
//   QT_QPA_PLATFORM=offscreen build-bench/bench/bench_startup [runs]
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using BenchSupport::median;

namespace
{

// Seconds from the start of `program` to the mark file's appearing; -1 when
// it did not come within 20 s.
double untilMark(const QString &program, const QStringList &args, const QString &mark,
                 const QProcessEnvironment &env)
{
    QFile::remove(mark);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    double seconds = -1;
    while (t.elapsed() < 20000) {
        if (QFileInfo::exists(mark)) {
            seconds = t.nsecsElapsed() / 1e9;
            break;
        }
        QThread::usleep(500);
    }
    if (!p.waitForFinished(20000))
        p.kill();
    p.waitForFinished();
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The program's settings and temporary files apart from the user's.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    const QString report = dir.filePath(QStringLiteral("report"));
    QProcessEnvironment ours = env;
    ours.insert(QStringLiteral("NCORVEX_STARTUP_REPORT"), report);

    std::vector<double> ncorvex, bare;
    for (int i = 0; i < runs; ++i) {
        const double a = untilMark(QStringLiteral(NCORVEX_PATH), {}, report, ours);
        const double b = untilMark(QStringLiteral(BARE_PATH), {report}, report, env);
        if (a < 0 || b < 0) {
            std::printf("a program did not reach its first paint within 20 s\n");
            return 1;
        }
        ncorvex.push_back(a);
        bare.push_back(b);
    }
    std::printf("start to the first paint of the main window, no file, %d runs each, "
                "alternated (%s):\n",
                runs, qPrintable(env.value(QStringLiteral("QT_QPA_PLATFORM"))));
    std::printf("  NCOrvex                 min %.3f s  median %.3f s  (%.2fx the floor; target "
                "under 0.35 s)\n",
                *std::min_element(ncorvex.begin(), ncorvex.end()), median(ncorvex),
                median(ncorvex) / median(bare));
    std::printf("  bare QScintilla (floor) min %.3f s  median %.3f s\n",
                *std::min_element(bare.begin(), bare.end()), median(bare));
    return 0;
}
