// Special files opened as programs, by File > Open and from the command
// line: refused with their name, never waited on or read without end.
#include "../shell/FakeShellDialogs.h"
#include "FakeHost.h"
#include "shell/DocumentText.h"
#include "shell/frmDocument.h"
#include "shell/frmMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>

class tst_NonRegularFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void openNonRegularFile_data();
    void openNonRegularFile();
};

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
    }
}

void tst_NonRegularFiles::openNonRegularFile()
{
    QFETCH(bool, commandLine);
    QFETCH(QString, kind);

    QTemporaryDir dir;
    QString path;
    QProcess writer;
    const QByteArray start = "%\r\nO1 (STILL BEING WRITTEN)\r\n";
    if (kind == QLatin1String("fifo")) {
        path = dir.filePath("PIPE.NC");
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("zero")) {
        path = QStringLiteral("/dev/zero");
    } else if (kind == QLatin1String("folder")) {
        path = dir.filePath("FOLDER.NC");
        QVERIFY(QDir().mkdir(path));
    } else {
        path = dir.filePath("GROWING.NC");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(start);
        f.close();
        // Appends a line every few milliseconds for as long as the test runs.
        writer.start(QStringLiteral("sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("while :; do echo 'G1 X1' >> \"$1\"; sleep 0.005; done"),
                      QStringLiteral("sh"), path});
        QVERIFY(writer.waitForStarted());
        QTRY_VERIFY(QFileInfo(path).size() > start.size());
    }

    FakeHost host;
    FakeShellDialogs dialogs;
    frmMain::Config config;
    config.iniPath = dir.filePath("NCOrvex.INI");
    config.dialogs = &dialogs;
    if (commandLine)
        config.commandLine = path;
    frmMain main(config);
    main.ExecutionTimer.stop();
    main.Load(); // opens the command line's file
    main.show();
    if (!commandLine)
        main.openPath(path);

    if (kind == QLatin1String("growing")) {
        // Taken as it stood when opened: its start, whole lines after it.
        QVERIFY(host.waitFor([&] { return main.activeDocument() != nullptr; }, 10000));
        const QByteArray text = main.activeDocument()->rtfText->bytes();
        QVERIFY(text.startsWith(start));
        QVERIFY(text.size() > start.size());
        QVERIFY(host.messages.isEmpty());
        writer.kill();
        writer.waitForFinished();
    } else {
        QVERIFY(host.waitFor([&] { return !host.messages.isEmpty(); }, 10000));
        QCOMPARE(host.messages.size(), 1);
        QCOMPARE(host.messages[0].text,
                 QStringLiteral("Could not open \"%1\": not a regular file").arg(path));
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

QTEST_MAIN(tst_NonRegularFiles)
#include "tst_nonregularfiles.moc"
