// Special files opened as programs, by File > Open and from the command
// line: refused with their name, never waited on or read without end. A
// file that another program changes while it is read is taken as it was, or
// refused with its name when it became shorter.
#include "../shell/FakeShellDialogs.h"
#include "FakeHost.h"
#include "OddFile.h"
#include "TestTables.h"
#include "shell/DocumentText.h"
#include "shell/frmDocument.h"
#include "shell/frmMain.h"

#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

#include <dirent.h>
#include <unistd.h>

class tst_NonRegularFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void openNonRegularFile_data();
    void openNonRegularFile();
    void openFileShortenedWhileRead_data();
    void openFileShortenedWhileRead();
};

namespace
{

// True while a descriptor of this process is open on `path` (canonical).
bool openHere(const QByteArray &path)
{
    DIR *fds = opendir("/proc/self/fd");
    if (!fds)
        return false;
    bool found = false;
    char target[4096];
    while (dirent *entry = readdir(fds)) {
        const QByteArray link = QByteArray("/proc/self/fd/") + entry->d_name;
        const ssize_t n = readlink(link.constData(), target, sizeof target);
        if (n == path.size() && path == QByteArrayView(target, n)) {
            found = true;
            break;
        }
    }
    closedir(fds);
    return found;
}

// The editor as the operator starts it, with `commandLine` (a file to open,
// or nothing); the test ticks its timer.
struct Editor {
    Editor(const QTemporaryDir &dir, const QString &commandLine)
        : main(config(dir, commandLine, &dialogs))
    {
        main.ExecutionTimer.stop();
        main.Load(); // opens the command line's file
        main.show();
    }

    static frmMain::Config config(const QTemporaryDir &dir, const QString &commandLine,
                                  ShellDialogs *dialogs)
    {
        frmMain::Config c;
        c.iniPath = dir.filePath("NCOrvex.INI");
        c.commandLine = commandLine;
        c.dialogs = dialogs;
        return c;
    }

    FakeHost host;
    FakeShellDialogs dialogs;
    frmMain main;
};

} // namespace

void tst_NonRegularFiles::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void tst_NonRegularFiles::openNonRegularFile_data()
{
    QTest::addColumn<bool>("commandLine");
    QTest::addColumn<QString>("kind");
    for (const bool commandLine : {false, true}) {
        const char *how = commandLine ? "command line" : "File > Open";
        QTest::addRow("%s: a FIFO", how) << commandLine << "fifo";
        QTest::addRow("%s: /dev/zero", how) << commandLine << "zero";
        QTest::addRow("%s: a folder", how) << commandLine << "folder";
        QTest::addRow("%s: a file that grows while it is read", how) << commandLine << "growing";
        QTest::addRow("%s: 4 MB on its second line", how) << commandLine << "one line";
    }
}

void tst_NonRegularFiles::openNonRegularFile()
{
    QFETCH(bool, commandLine);
    QFETCH(QString, kind);

    QTemporaryDir dir;
    OddFile odd;
    QString path;
    const QByteArray start = "%\r\nO1 (STILL BEING WRITTEN)\r\n";
    if (kind == QLatin1String("one line")) {
        // What a control could never take, and the editor would lay out
        // for minutes with the window frozen.
        path = dir.filePath("ONE LINE.NC");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%\r\n");
        f.write(QByteArray(4 << 20, 'X'));
    } else {
        QVERIFY(odd.make(dir, kind, start));
        path = odd.path;
    }

    Editor editor(dir, commandLine ? path : QString());
    FakeHost &host = editor.host;
    frmMain &main = editor.main;
    if (!commandLine)
        main.openPath(path);

    if (kind == QLatin1String("growing")) {
        // Taken as it stood when opened: its start, whole lines after it.
        QVERIFY(host.waitFor([&] { return main.activeDocument() != nullptr; }, 10000));
        const QByteArray text = main.activeDocument()->rtfText->bytes();
        QVERIFY(text.startsWith(start));
        QVERIFY(text.size() > start.size());
        QVERIFY(host.messages.isEmpty());
    } else {
        QVERIFY(host.waitFor([&] { return !host.messages.isEmpty(); }, 10000));
        QCOMPARE(host.messages.size(), 1);
        QCOMPARE(host.messages[0].text,
                 QStringLiteral("Could not open \"%1\": %2")
                     .arg(path, kind == QLatin1String("one line")
                                    ? QStringLiteral("line 2 is longer than 1,048,576 bytes, far "
                                                     "beyond any block a control takes; the "
                                                     "editor would freeze on it")
                                    : QStringLiteral("not a regular file")));
        QCOMPARE(host.messages[0].icon, MsgIcon::Critical);
        QVERIFY(main.mdiArea->subWindowList().isEmpty());
    }

    // The next open works.
    host.messages.clear();
    const QString plain = dir.filePath("PLAIN.NC");
    {
        QFile f(plain);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%\r\nO2\r\n%\r\n");
    }
    main.openPath(plain);
    QVERIFY(host.messages.isEmpty());
    QCOMPARE(main.activeDocument()->rtfText->bytes(), QByteArray("%\r\nO2\r\n%\r\n"));
}

void tst_NonRegularFiles::openFileShortenedWhileRead_data()
{
    twoWays("commandLine", "File > Open", "command line");
}

void tst_NonRegularFiles::openFileShortenedWhileRead()
{
    // Another program saves over the file (it empties it first) while the
    // load runs: the editor must live on, with the other documents' edits,
    // and say that the file was not opened.
    QFETCH(bool, commandLine);
    QTemporaryDir dir;
    const QString path = dir.filePath("SAVED OVER.NC");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray block;
        for (int i = 0; i < 20000; ++i)
            block += "N" + QByteArray::number(i) + " G1 X1.000 Y2.000 F300\r\n";
        while (f.size() < 64 * 1024 * 1024)
            QVERIFY(f.write(block) == block.size());
    }
    const QByteArray canonical = QFile::encodeName(QFileInfo(path).canonicalFilePath());
    std::atomic<bool> stop{false};
    std::atomic<bool> shortened{false};
    std::thread saver([&] {
        while (!stop && !openHere(canonical))
            std::this_thread::yield();
        if (!stop)
            shortened = ::truncate(canonical.constData(), 0) == 0;
    });
    struct Join {
        std::atomic<bool> &stop;
        std::thread &thread;
        ~Join()
        {
            stop = true;
            thread.join();
        }
    } join{stop, saver};

    Editor editor(dir, commandLine ? path : QString());
    FakeHost &host = editor.host;
    frmMain &main = editor.main;
    const QByteArray edits = "%\r\nO7 (NOT SAVED YET)\r\n";
    frmDocument *other = nullptr;
    if (!commandLine) {
        other = main.NewDocument();
        other->rtfText->setContent(edits);
        main.openPath(path);
    }

    QVERIFY(host.waitFor([&] { return !host.messages.isEmpty(); }, 10000));
    QVERIFY(shortened);
    QCOMPARE(host.messages.size(), 1);
    const QString text = host.messages[0].text;
    QVERIFY2(text.startsWith(QStringLiteral("Could not open \"%1\": ").arg(path)) &&
                 text.contains(QLatin1String("shortened")),
             qPrintable(text));
    QCOMPARE(host.messages[0].icon, MsgIcon::Critical);
    // Nothing of the file is passed off as the program.
    const QList<frmDocument *> open = main.openDocuments();
    QCOMPARE(open.size(), commandLine ? 0 : 1);
    QCOMPARE(main.mdiArea->subWindowList().size(), open.size());
    if (!commandLine) {
        QCOMPARE(open[0], other);
        QCOMPARE(other->rtfText->bytes(), edits);
        QCOMPARE(other->Tag, QStringLiteral("Changed"));
        other->Tag.clear(); // no save question on exit
    }
}

QTEST_MAIN(tst_NonRegularFiles)
#include "tst_nonregularfiles.moc"
