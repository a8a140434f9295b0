// ncorvex-link against the simulated control, side by side with the
// editor's own operations on the same inputs: the same engine must put the
// same bytes on the line.
#include "../shell/MainWindowFixture.h"
#include "SettingsFile.h"
#include "SharedPrograms.h"
#include "SimProcess.h"
#include "TestTables.h"
#include "link/UnfinishedTransfers.h"
#include "log/TransferLog.h"
#include "options/frmOptions.h"
#include "prepare/frmDNC.h"
#include "receive/frmUpload.h"
#include "shell/DocumentText.h"
#include "shell/frmMain.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace
{

struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

QByteArray padded(const QByteArray &pass, int block)
{
    const qsizetype size = (pass.size() + block - 1) / block * block;
    return pass + QByteArray(size - pass.size(), ' ');
}

} // namespace

class tst_LinkCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sendMatchesTheEditor();
    void dncMatchesTheEditor_data();
    void dncMatchesTheEditor();
    void receiveMatchesTheEditor_data();
    void receiveMatchesTheEditor();
    void diagnostics_data();
    void diagnostics();
    void interruptMidTransferCleansUp_data();
    void interruptMidTransferCleansUp();
    void failuresNameWhatFailed_data();
    void failuresNameWhatFailed();
    void oddFileNamesKeepTheMessageOnOneLine();
    void readsTheEditorsSettingsFile_data();
    void readsTheEditorsSettingsFile();
    void bytesA7BitLineCannotCarry_data();
    void bytesA7BitLineCannotCarry();
    void embeddedFilesOnlyFromAllowedFolders();
    void toolpath_data();
    void toolpath();

private:
    using Editor = MainWindowFixture<>;
    // The editor for the side of a comparison it runs: `general` in its
    // settings file and the simulated control, started with `simArguments`
    // at full speed, as COM 1. Null, with the reason on the log, when the
    // control did not start.
    static std::unique_ptr<frmMain> openEditor(Editor &editor, const QByteArray &general,
                                               const QStringList &simArguments = {});
    // ncorvex-link's own settings file, with `general` in it.
    QString writeIni(const QByteArray &general)
    {
        return writeSettingsFile(m_dir, QStringLiteral("cli.INI"), general);
    }
    // Starts ncorvex-link; `started` runs once it is under way.
    Run runCli(const QStringList &arguments, const QProcessEnvironment &env = {},
               const std::function<void(QProcess &)> &started = {});
    QString program(const char *name) { return sharedProgramPath(name); }
    // The transfer log ncorvex-link keeps beside its settings file.
    QList<TransferRecord> cliLog() const
    {
        return TransferLog(m_dir.filePath(QStringLiteral("transfers.jsonl"))).read();
    }
    // The newest record of `log` is a complete `operation` from `source`, and
    // holds the hash of what the control was meant to get: the head of
    // `capture` (the blanks padding the last chunk follow it).
    static void verifyComplete(const QList<TransferRecord> &log, const char *source,
                               const char *operation, const QByteArray &capture);

    QTemporaryDir m_dir;
};

void tst_LinkCli::verifyComplete(const QList<TransferRecord> &log, const char *source,
                                 const char *operation, const QByteArray &capture)
{
    QVERIFY(!log.isEmpty());
    const TransferRecord &r = log.last();
    QCOMPARE(r.source, QLatin1String(source));
    QCOMPARE(r.operation, QLatin1String(operation));
    QCOMPARE(r.result, QStringLiteral("complete"));
    QCOMPARE(r.message, QStringLiteral("Transfer Complete"));
    QCOMPARE(r.port, QStringLiteral("COM1"));
    QVERIFY(r.start.isValid() && r.start <= r.end);
    QVERIFY(r.bytes >= r.size && r.size > 0);
    QCOMPARE(
        r.sha256,
        QString::fromLatin1(
            QCryptographicHash::hash(capture.left(r.size), QCryptographicHash::Sha256).toHex()));
    QCOMPARE(capture.mid(r.size).count(' '), capture.size() - r.size);
}

void tst_LinkCli::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(QFile::exists(QStringLiteral(NCORVEX_LINK_PATH)));
    QVERIFY(!sharedProgram("enier-motor-spacer-bracket-o1006.nc").isEmpty());
}

std::unique_ptr<frmMain> tst_LinkCli::openEditor(Editor &editor, const QByteArray &general,
                                                 const QStringList &simArguments)
{
    // The editor's clock hurries through the waits where nothing happens
    // (the pause before a DNC, the probe's quiet pause): they change no
    // byte on the line, and ncorvex-link, on its own clock, waits each of
    // them out in full beside it.
    editor.host.setIdleSpeedUp(10);
    if (editor.writeFile(QStringLiteral("NCOrvex.INI"), "[General]\r\n" + general).isEmpty() ||
        !editor.startControl(QStringList{"--rate", "0"} + simArguments)) {
        qWarning() << "the editor's side did not start:" << editor.sim.errorString();
        return nullptr;
    }
    return editor.makeMain();
}

Run tst_LinkCli::runCli(const QStringList &arguments, const QProcessEnvironment &env,
                        const std::function<void(QProcess &)> &started)
{
    QProcess process;
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.start(QStringLiteral(NCORVEX_LINK_PATH), arguments);
    Run run;
    if (!process.waitForStarted(5000))
        return run;
    if (started)
        started(process);
    // Events keep flowing meanwhile, so the simulator's output is read and
    // it never stalls on a full pipe.
    QDeadlineTimer deadline(60000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

void tst_LinkCli::sendMatchesTheEditor()
{
    const QString file = program("enier-motor-spacer-bracket-o1006.nc");
    const QByteArray general = "Embedded Optimiziation=0\r\n";

    Editor editor;
    QString editorLog;
    {
        auto main = openEditor(editor, general);
        QVERIFY(main);
        main->openPath(file);
        main->download();
        QCOMPARE(editor.host.messages.size(), 1);
        QCOMPARE(editor.host.messages.at(0).text, QStringLiteral("Transfer Complete"));
        editorLog = main->transferLogPath();
    }
    QVERIFY(editor.sim.waitForLine("command: BYE"));
    QVERIFY(editor.sim.stop());

    SimProcess cliSim;
    QVERIFY2(cliSim.start({"--rate", "0"}), qPrintable(cliSim.errorString()));
    const Run run = runCli(
        {"send", file, "--quiet", "--settings", writeIni(general), "--port", cliSim.portPath()});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.err, QByteArray()); // --quiet: nothing but errors
    QVERIFY(cliSim.waitForLine("command: BYE"));
    QVERIFY(cliSim.stop());

    QVERIFY(!editor.sim.capture().isEmpty());
    QCOMPARE(cliSim.capture(), editor.sim.capture());

    // Both logged it, the same way but for who did it.
    const QList<TransferRecord> logged = TransferLog(editorLog).read();
    verifyComplete(logged, "editor", "send", editor.sim.capture());
    verifyComplete(cliLog(), "cli", "send", cliSim.capture());
    QCOMPARE(cliLog().last().sha256, logged.last().sha256);
    QCOMPARE(cliLog().last().protocol, QStringLiteral("xonxoff"));
    QCOMPARE(QFileInfo(logged.last().program).canonicalFilePath(),
             QFileInfo(file).canonicalFilePath());
    QCOMPARE(cliLog().last().program, logged.last().program);

    // ncorvex-link log prints them: as stored, as a line each, from a date.
    const QString ini = writeIni(general);
    const Run json = runCli({"log", "--json", "--settings", ini});
    QCOMPARE(json.code, 0);
    QFile stored(m_dir.filePath(QStringLiteral("transfers.jsonl")));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(json.out, stored.readAll());
    const Run lines = runCli({"log", "--settings", ini});
    QCOMPARE(lines.out.count('\n'), cliLog().size());
    QVERIFY2(lines.out.contains("cli COM1  send  xonxoff complete") &&
                 lines.out.contains("enier-motor-spacer-bracket-o1006.nc"),
             lines.out.constData());
    const Run later = runCli({"log", "--since", "2999-01-01", "--settings", ini});
    QCOMPARE(later.code, 0);
    QCOMPARE(later.out, QByteArray());
    const Run bad = runCli({"log", "--since", "yesterday", "--settings", ini});
    QCOMPARE(bad.code, 2);
    QVERIFY2(bad.err.contains("--since"), bad.err.constData());
}

void tst_LinkCli::dncMatchesTheEditor_data()
{
    addColumns<QByteArray, QByteArray, QStringList, QStringList, int>(
        {"editorGeneral", "cliGeneral", "cliArguments", "simArguments", "passes"});

    const QByteArray frame = "Prep Code=G90##G17\r\nFinish Code=M30\r\n";
    QTest::newRow("xon/xoff, two runs, all from the settings file")
        << "Protocol=0\r\nLoop=1\r\nLoop Amount=2\r\n" + frame
        << "Protocol=0\r\nLoop=1\r\nLoop Amount=2\r\n" + frame << QStringList{} << QStringList{}
        << 2;
    QTest::newRow("xmodem, three runs from the command line")
        << QByteArray("Protocol=1\r\nLoop=1\r\nLoop Amount=3\r\nFinish Code=M30\r\n")
        << QByteArray("Protocol=0\r\n")
        << QStringList{"--xmodem", "--loops", "3", "--finish", "M30"} << QStringList{} << 3;
    QTest::newRow("direct start, feed option, no checking on the control")
        << QByteArray("Protocol=0\r\nDirect Starting Block=1\r\nDirect SB Number=N30\r\n"
                      "Error Checking=0\r\nDNC Options=2\r\n")
        << QByteArray() << QStringList{"--xonxoff",     "--direct-start",
                                       "N30",           "--no-cnc-error-check",
                                       "--feed-option", "2"}
        << QStringList{} << 1;
    QTest::newRow("32 MP mode, modal start")
        << QByteArray("RS422 Mode=1\r\nStarting Block=1\r\nSB Number=20\r\nPrep Code=G90\r\n"
                      "BuildNC Optimiziation=1\r\n")
        << QByteArray("BuildNC Optimiziation=1\r\n")
        << QStringList{"--rs422", "--modal-start", "20", "--prep", "G90"} << QStringList{"--rs422"}
        << 1;
}

void tst_LinkCli::dncMatchesTheEditor()
{
    QFETCH(QByteArray, editorGeneral);
    QFETCH(QByteArray, cliGeneral);
    QFETCH(QStringList, cliArguments);
    QFETCH(QStringList, simArguments);
    QFETCH(int, passes);
    const QString file = program("enier-motor-spacer-bracket-o1006.nc");

    Editor editor;
    QString editorLog;
    {
        auto main = openEditor(editor, editorGeneral, simArguments);
        QVERIFY(main);
        editorLog = main->transferLogPath();
        main->openPath(file);
        main->ExecutionTimer_Timer();
        frmDNC *dnc = main->dncDialog();
        main->tbToolBar_ButtonClick(QStringLiteral("Dnc"));
        QVERIFY(QTest::qWaitForWindowExposed(dnc));
        QTRY_COMPARE(dnc->prepData(), main->options()->prepData());
        dnc->StartDNC->click();
        main->ExecutionTimer_Timer(); // the whole run
        QCOMPARE(editor.host.messages.size(), 1);
        QCOMPARE(editor.host.messages.at(0).text, QStringLiteral("Transfer Complete"));
    }
    QVERIFY(editor.sim.waitForLine("dnc end:", 10000));
    QVERIFY(editor.sim.stop());

    const QString cliIni = writeIni(cliGeneral);
    SimProcess cliSim;
    QVERIFY2(cliSim.start(QStringList{"--rate", "0"} + simArguments),
             qPrintable(cliSim.errorString()));
    const Run run = runCli(
        QStringList{"dnc", file, "--settings", cliIni, "--port", cliSim.portPath()} + cliArguments);
    QCOMPARE(run.code, 0);
    QCOMPARE(run.err, QByteArray("Transfer Complete\n"));
    QVERIFY(cliSim.waitForLine("dnc end:", 10000));
    QVERIFY(cliSim.stop());

    const QByteArray sent = editor.sim.capture();
    QVERIFY(!sent.isEmpty());
    QCOMPARE(cliSim.capture(), sent);
    const QString start = simArguments.contains("--rs422") ? "mp32: dnc" : "command: DNC";
    QVERIFY(!editor.sim.line(start).isEmpty());
    QCOMPARE(cliSim.line(start), editor.sim.line(start));

    // prepare shows one pass of exactly that, without the padding.
    const Run prepared = runCli(QStringList{"prepare", file, "--settings", cliIni} + cliArguments);
    QCOMPARE(prepared.code, 0);
    QVERIFY(prepared.out.startsWith("%\r\n"));
    QCOMPARE(padded(prepared.out, 128).repeated(passes), sent);

    const QList<TransferRecord> logged = TransferLog(editorLog).read();
    verifyComplete(logged, "editor", "dnc", padded(prepared.out, 128));
    verifyComplete(cliLog(), "cli", "dnc", padded(prepared.out, 128));
    const TransferRecord e = logged.last(), c = cliLog().last();
    QCOMPARE(e.size, prepared.out.size());
    QCOMPARE(e.passes, passes);
    QVERIFY(e.bytes >= sent.size()); // Xmodem and 32 MP frames count their own bytes too
    const QString protocol = simArguments.contains("--rs422")    ? "rs422"
                             : cliArguments.contains("--xmodem") ? "xmodem"
                                                                 : "xonxoff";
    QCOMPARE(e.protocol, protocol);
    QCOMPARE(e.startBlock, editorGeneral.contains("SB Number=20")    ? "20"
                           : editorGeneral.contains("SB Number=N30") ? "30"
                                                                     : "");
    for (const auto &[field, editorValue, cliValue] :
         {std::tuple{"protocol", e.protocol, c.protocol},
          {"start_block", e.startBlock, c.startBlock},
          {"sha256", e.sha256, c.sha256}})
        QVERIFY2(editorValue == cliValue, field);
    QCOMPARE(c.passes, e.passes);
    QCOMPARE(c.bytes, e.bytes);
}

void tst_LinkCli::receiveMatchesTheEditor_data()
{
    addColumns<QByteArray, QStringList, QStringList>(
        {"editorGeneral", "cliArguments", "simArguments"});
    QTest::newRow("text mode, all programs")
        << QByteArray("PUOption=2\r\n") << QStringList{"all"} << QStringList{};
    QTest::newRow("32 MP mode, tool data")
        << QByteArray("RS422 Mode=1\r\nPUOption=0\r\n") << QStringList{"tools", "--rs422"}
        << QStringList{"--rs422"};
}

void tst_LinkCli::receiveMatchesTheEditor()
{
    QFETCH(QByteArray, editorGeneral);
    QFETCH(QStringList, cliArguments);
    QFETCH(QStringList, simArguments);

    QByteArray shown;
    QList<TransferRecord> editorLog;
    {
        Editor editor;
        auto main = openEditor(editor, editorGeneral, simArguments);
        QVERIFY(main);
        main->upload();
        editorLog = TransferLog(main->transferLogPath()).read();
        QCOMPARE(editor.host.messages.size(), 1);
        QCOMPARE(editor.host.messages.at(0).text, QStringLiteral("Transfer Complete"));
        QVERIFY(main->activeDocument());
        shown = main->activeDocument()->rtfText->Text();
        QVERIFY(editor.sim.stop());
    }

    SimProcess sim;
    QVERIFY2(sim.start(QStringList{"--rate", "0"} + simArguments), qPrintable(sim.errorString()));
    const QString output = m_dir.filePath(QStringLiteral("received.nc"));
    QFile::remove(output);
    const Run run =
        runCli(QStringList{"receive"} + cliArguments +
               QStringList{"-o", output, "--settings", writeIni({}), "--port", sim.portPath()});
    QCOMPARE(run.code, 0);
    QFile received(output);
    QVERIFY(received.open(QIODevice::ReadOnly));
    QVERIFY(shown.size() > 10);
    QCOMPARE(received.readAll(), shown);
    QVERIFY(sim.stop());

    // Logged by both: the editor's into a new document, ncorvex-link's into its file.
    const QString protocol = simArguments.contains("--rs422") ? "rs422" : "xonxoff";
    QCOMPARE(editorLog.size(), 1);
    const TransferRecord c = cliLog().last();
    for (const TransferRecord &r : {editorLog.last(), c}) {
        QCOMPARE(r.operation, QStringLiteral("receive"));
        QCOMPARE(r.protocol, protocol);
        QCOMPARE(r.result, QStringLiteral("complete"));
        QVERIFY(r.bytes > 0);
    }
    QCOMPARE(editorLog.last().program, QString());
    QCOMPARE(c.program, QFileInfo(output).absoluteFilePath());
}

void tst_LinkCli::diagnostics_data()
{
    addColumns<QStringList, QStringList, int, QByteArray, QByteArray>(
        {"simArguments", "cliArguments", "code", "out", "err"});
    QTest::newRow("loop-back through the control, three passes")
        << QStringList{} << QStringList{"loopback", "--passes", "3"} << 0 << QByteArray()
        << QByteArray("Loop Test Passed\n");
    QTest::newRow("loop-back through a plug")
        << QStringList{"--plug"} << QStringList{"loopback", "--plug"} << 0 << QByteArray()
        << QByteArray("Loop Test Passed\n");
    QTest::newRow("a plug that drops a byte")
        << QStringList{"--plug", "--plug-drop", "200"} << QStringList{"loopback", "--plug"} << 1
        << QByteArray() << QByteArray("<port>: Loop Test Timeout Failure after  200 characters\n");
    QTest::newRow("auto-detect finds 9600")
        << QStringList{"--baud", "9600"} << QStringList{"autodetect"} << 0 << QByteArray("9600\n")
        << QByteArray("Auto Detect Successful\n");
    // Quiet: a success says nothing, a failure still says why, although
    // auto-detect reports its failure as a warning rather than an error.
    // The control runs at a rate the search does not try, so every probe
    // gets a garbled answer at once instead of a second of silence.
    QTest::newRow("quiet, a plug that passes")
        << QStringList{"--plug"} << QStringList{"loopback", "--plug", "--quiet"} << 0
        << QByteArray() << QByteArray();
    QTest::newRow("quiet, auto-detect finds nothing")
        << QStringList{"--baud", "230400"} << QStringList{"autodetect", "--quiet"} << 1
        << QByteArray() << QByteArray("<port>: Auto Detect Failed\n");
}

void tst_LinkCli::diagnostics()
{
    QFETCH(QStringList, simArguments);
    QFETCH(QStringList, cliArguments);
    QFETCH(int, code);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    SimProcess sim;
    QVERIFY2(sim.start(simArguments), qPrintable(sim.errorString()));
    const Run run =
        runCli(cliArguments + QStringList{"--settings", writeIni({}), "--port", sim.portPath()});
    // A failure names the port; a success reads as the editor shows it.
    QCOMPARE(run.err, QByteArray(err).replace("<port>", sim.portPath().toLocal8Bit()));
    QCOMPARE(run.out, out);
    QCOMPARE(run.code, code);
    QVERIFY(sim.stop());
}

void tst_LinkCli::interruptMidTransferCleansUp_data()
{
    addColumns<QStringList, QString, QString>({"arguments", "started", "ended"});
    QTest::newRow("dnc, xon/xoff") << QStringList{"dnc", "--xonxoff"} << "command: DNC"
                                   << "dnc end:";
    // The control keeps its tape open: the next "BYE" would close it.
    QTest::newRow("send") << QStringList{"send"} << "command: TA,1"
                          << "tape waiting:";
    QTest::newRow("send, quiet") << QStringList{"send", "--quiet"} << "command: TA,1"
                                 << "tape waiting:";
}

void tst_LinkCli::interruptMidTransferCleansUp()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, started);
    QFETCH(QString, ended);
    // A slow control, so that the interrupt lands in the middle of the run.
    SimProcess sim;
    QVERIFY2(sim.start({"--rate", "2000"}), qPrintable(sim.errorString()));
    QTemporaryDir tmp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    // Far longer than the line and the control's buffers take at once, so
    // that the run is mid-stream at the interrupt even when the program is
    // slowed down (sanitizers) and the control overruns.
    QTemporaryDir programs;
    const QString file = programs.filePath(QStringLiteral("long.nc"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray text = "%\r\n";
        for (int i = 1; text.size() < 400000; ++i)
            text +=
                "N" + QByteArray::number(i) + " G1 X" + QByteArray::number(i % 500) + " F300\r\n";
        f.write(text + "%\r\n");
    }
    arguments.insert(1, file);
    const Run run = runCli(
        arguments + QStringList{"--settings", writeIni({}), "--port", sim.portPath()}, env,
        [&](QProcess &process) {
            // Once the control holds the line back (XOFF), data is flowing:
            // past a DNC's start pause, and with most of the program to come.
            if (sim.waitForLine(started, 10000) && sim.waitForLine(QStringLiteral("xoff:"), 10000))
                ::kill(pid_t(process.processId()), SIGINT);
        });
    QCOMPARE(run.code, 130);
    QCOMPARE(cliLog().last().result, QStringLiteral("cancelled"));
    // The operator learns how far it got, on the port that was left waiting.
    static const QRegularExpression figures(QStringLiteral("after ([0-9,]+) of ([0-9,]+) bytes"));
    const QRegularExpressionMatch m = figures.match(QString::fromLocal8Bit(run.err));
    QVERIFY2(m.hasMatch(), run.err.constData());
    const qint64 sent = m.captured(1).remove(',').toLongLong();
    const qint64 length = m.captured(2).remove(',').toLongLong();
    QCOMPARE(run.err, (sim.portPath() + QStringLiteral(": ") + CancelledTransferText(sent, length) +
                       QLatin1Char('\n'))
                          .toLocal8Bit());
    QVERIFY(sent > 0 && sent < length);
    // The port was closed by the program, mid-stream, and no temporary file is left.
    QVERIFY(sim.waitForLine(ended));
    if (ended == QLatin1String("dnc end:"))
        QVERIFY2(sim.line(ended).contains("reason=closed"), qPrintable(sim.line(ended)));
    QVERIFY(sim.stop());
    QCOMPARE(sim.countLines("command: BYE"), 0);
    QVERIFY(sim.capture().size() > 0);
    QVERIFY(sim.capture().size() <= sent);
    QVERIFY(sim.capture().size() < QFileInfo(file).size());
    QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void tst_LinkCli::failuresNameWhatFailed_data()
{
    // A simulated control is started for the rows that name its options.
    // logged: the record's result; empty when nothing reached the line.
    addColumns<QStringList, QStringList, int, QString, QString>(
        {"arguments", "control", "code", "named", "logged"});
    const QString file = program("enier-motor-spacer-bracket-o1006.nc");
    QTest::newRow("missing port") << QStringList{"send", file, "--port", "/dev/ttyNOPE7"}
                                  << QStringList{} << 3 << "/dev/ttyNOPE7"
                                  << "failed";
    QTest::newRow("device server not there")
        << QStringList{"dnc", file, "--port", "socket://127.0.0.1:1"} << QStringList{} << 3
        << "127.0.0.1:1"
        << "failed";
    QTest::newRow("missing file") << QStringList{"dnc", "/nonexistent/part.nc"} << QStringList{}
                                  << 3 << "/nonexistent/part.nc"
                                  << "";
    QTest::newRow("bad option") << QStringList{"dnc", file, "--feed-option", "9"} << QStringList{}
                                << 2 << "--feed-option"
                                << "";
    QTest::newRow("control does not answer")
        << QStringList{"send", file} << QStringList{"--silent"} << 1
        << "Could not communicate with the CNC controller."
        << "failed";
    // A pty takes up to 64 KB that its other end has not read yet (more when
    // the machine is busy and the kernel hands bytes across late), so a
    // program that fits would be all "sent" before the control's CAN came
    // back: this one is several times that.
    QTest::newRow("control cancels the DNC (CAN)")
        << QStringList{"dnc", program("linuxcnc-trochoidal-gcmc.ngc"), "--xonxoff"}
        << QStringList{"--cancel-after", "2000"} << 1 << "cancelled"
        << "cancelled_by_control";
    QTest::newRow("receive into a missing folder")
        << QStringList{"receive", "tools", "-o", "/nonexistent/tools.txt"} << QStringList{} << 3
        << "/nonexistent/tools.txt"
        << "";
}

void tst_LinkCli::failuresNameWhatFailed()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, control);
    QFETCH(int, code);
    QFETCH(QString, named);
    QFETCH(QString, logged);
    const qsizetype records = cliLog().size();
    SimProcess sim;
    if (!control.isEmpty()) {
        QVERIFY2(sim.start(control), qPrintable(sim.errorString()));
        arguments << "--port" << sim.portPath();
    }
    const Run run = runCli(arguments + QStringList{"--settings", writeIni({})});
    QCOMPARE(run.code, code);
    QVERIFY2(run.err.contains(named.toLocal8Bit()), run.err.constData());
    // A script that drives several controls learns which one failed.
    if (!control.isEmpty())
        QVERIFY2(run.err.contains(sim.portPath().toLocal8Bit()), run.err.constData());
    QCOMPARE(run.err.count('\n'), 1);
    // A record for every ending once the line was tried, with what was said.
    const QList<TransferRecord> log = cliLog();
    QCOMPARE(log.size(), records + (logged.isEmpty() ? 0 : 1));
    if (!logged.isEmpty()) {
        QCOMPARE(log.last().result, logged);
        if (logged == QLatin1String("failed"))
            QVERIFY2(log.last().message.contains(named), qPrintable(log.last().message));
    }
}

// A file name is the operator's, or a script's, or anybody's: a line break
// in it must not start a line of its own in the output that a script reads,
// and bytes that are not UTF-8 must not be reported as a missing file.
void tst_LinkCli::oddFileNamesKeepTheMessageOnOneLine()
{
    QTemporaryDir dir;
    const QString broken = dir.filePath("PART\nTransfer Complete.nc");
    QVERIFY(QFile(broken).open(QIODevice::WriteOnly)); // empty: refused
    Run run = runCli({"send", broken, "--settings", writeIni({})});
    QCOMPARE(run.code, 2);
    QCOMPARE(run.err,
             "ncorvex-link: " + QFile::encodeName(dir.filePath("PART\\nTransfer Complete.nc")) +
                 ": the program is empty; nothing was sent\n");

    const QByteArray latin1 = QFile::encodeName(dir.path()) + "/BRACKET-\xe9.nc";
    {
        const int fd = ::open(latin1.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        QVERIFY(::write(fd, "%\r\nO1\r\n%\r\n", 11) == 11);
        ::close(fd);
    }
    // QProcess passes its arguments as UTF-8; the shell passes the bytes.
    QProcess process;
    process.start("/bin/sh", {"-c", "exec \"$0\" send \"$(printf '%s/BRACKET-\\351.nc' \"$1\")\"",
                              NCORVEX_LINK_PATH, dir.path()});
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 3);
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(err.contains("argument 2") && err.contains("is not valid UTF-8") &&
                 !err.contains("no such file"),
             err.constData());
    QCOMPARE(err.count('\n'), 1);
    QVERIFY(::unlink(latin1.constData()) == 0);
}

void tst_LinkCli::readsTheEditorsSettingsFile_data()
{
    twoWays("installed", "build folder: beside NCOrvex",
            "installed: through NCOrvex's program folder");
}

void tst_LinkCli::readsTheEditorsSettingsFile()
{
    // Without --settings, the file NCOrvex itself reads: beside it in a
    // build, in the user's folder once installed (ncorvex-link in bin, the
    // editor and its marker in lib/ncorvex).
    QFETCH(bool, installed);
    QTemporaryDir prefix;
    const QString bin = prefix.filePath(installed ? "bin" : "build");
    const QString programDir = prefix.filePath(installed ? "lib/ncorvex" : "build");
    const QString config = prefix.filePath("config");
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(programDir));
    const QString link = bin + "/ncorvex-link";
    QVERIFY(QFile::copy(QStringLiteral(NCORVEX_LINK_PATH), link));
    QFile(programDir + "/NCOrvex").open(QIODevice::WriteOnly);
    if (installed)
        QFile(programDir + "/installed.ini").open(QIODevice::WriteOnly);
    const QString ini = installed ? config + "/NCOrvex/NCOrvex.INI" : programDir + "/NCOrvex.INI";
    QVERIFY(QDir().mkpath(QFileInfo(ini).path()));
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[General]\r\nPrep Code=G99\r\n");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(link, {"prepare", program("enier-motor-spacer-bracket-o1006.nc")});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(process.readAllStandardOutput().startsWith("%\r\nG99\r\n"));
    if (installed)
        QVERIFY(!QFile::exists(bin + "/NCOrvex.INI"));
}

void tst_LinkCli::embeddedFilesOnlyFromAllowedFolders()
{
    // The editor's rule: the program's own folder and the folders the
    // settings file lists; a file from anywhere else stays a line. Each file
    // expanded is named.
    QTemporaryDir dir;
    const QDir d(dir.path());
    QVERIFY(d.mkpath("prog") && d.mkpath("lib") && d.mkpath("outside"));
    const auto write = [&d](const char *name, const QByteArray &bytes) {
        QFile f(d.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    const auto line = [&d](const char *name) { return QFile::encodeName(d.filePath(name)); };
    QVERIFY(write("prog/SUB.NC", "%\r\nG1 X1\r\n%\r\n"));
    QVERIFY(write("lib/LIB.NC", "%\r\nG1 X2\r\n%\r\n"));
    QVERIFY(write("outside/passwd", "root:x:0:0:root:/root:/bin/sh\n"));
    QVERIFY(write("prog/MAIN.NC", "%\r\n" + line("prog/SUB.NC") + "\r\n" + line("lib/LIB.NC") +
                                      "\r\n" + line("outside/passwd") + "\r\n%\r\n"));
    const QByteArray general = "Embedded Optimiziation=0\r\nBuildNC Optimiziation=1\r\n";
    const QString ini = writeIni(general + "Embedded Folders=" + line("lib") + "\r\n");

    const Run run = runCli({"prepare", d.filePath("prog/MAIN.NC"), "--settings", ini});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out,
             "%\r\n\r\nG1 X1\r\n\r\n\r\nG1 X2\r\n\r\n" + line("outside/passwd") + "\r\n%\r\n");
    const auto named = [&d](const char *name) {
        return "ncorvex-link: embedded " +
               QFile::encodeName(QFileInfo(d.filePath(name)).canonicalFilePath()) + "\n";
    };
    QCOMPARE(run.err, named("prog/SUB.NC") + named("lib/LIB.NC"));
}

void tst_LinkCli::toolpath_data()
{
    addColumns<QStringList, int, QByteArray, QByteArray, QByteArray>(
        {"arguments", "code", "firstMove", "summary", "err"});
    const QString m98 = program("iiivendetta-sub-programs-m98.txt");
    const QString norn = program("norn93-acrylic-top-sides-repeated-n.gcode");
    // The main program (the second in the file) begins at line 25; its first move is at 29.
    QTest::newRow("json: moves then a summary")
        << QStringList{"toolpath", "--format", "json", m98} << 0
        << QByteArray(R"({"line": 29, "kind": "rapid", "to": [0.0000, 0.0000, 5.0000]})")
        << QByteArray(
               R"({"summary": {"min": [-80.0000, -100.0000, -10.0000], "max": [80.0000, 100.0000, 50.0000], "moves": 15, "tools": [1], "time_s": 141.4, "diagnostics": 0}})")
        << QByteArray();
    QTest::newRow("text") << QStringList{"toolpath", m98} << 0
                          << QByteArray("29 rapid 0.0000 0.0000 5.0000")
                          << QByteArray("diagnostics 0") << QByteArray();
    QTest::newRow("diagnostics go to standard error; the moves still come")
        << QStringList{"toolpath", norn} << 0 << QByteArray("9 rapid home home 10.0000")
        << QByteArray("diagnostics 9") << QByteArray(":21: arc radius does not close");
    QTest::newRow("--strict: exit 2 on diagnostics")
        << QStringList{"toolpath", "--strict", norn} << 2 << QByteArray("9 rapid home home 10.0000")
        << QByteArray("diagnostics 9") << QByteArray(":9: rotary axis A is not drawn");
    QTest::newRow("missing file") << QStringList{"toolpath", m_dir.filePath("NONE.NC")} << 3
                                  << QByteArray() << QByteArray()
                                  << QByteArray("NONE.NC: no such file");
    QTest::newRow("bad format") << QStringList{"toolpath", "--format", "xml", m98} << 2
                                << QByteArray() << QByteArray() << QByteArray("--format");
}

void tst_LinkCli::toolpath()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QByteArray, firstMove);
    QFETCH(QByteArray, summary);
    QFETCH(QByteArray, err);
    const Run run = runCli(arguments);
    QCOMPARE(run.code, code);
    QVERIFY2(run.err.contains(err), run.err.constData());
    const QList<QByteArray> lines = run.out.split('\n');
    if (firstMove.isEmpty()) {
        QCOMPARE(run.out, QByteArray());
        return;
    }
    QCOMPARE(lines.first(), firstMove);
    QVERIFY2(run.out.contains(summary + '\n'), run.out.right(400).constData());
    if (!arguments.contains("json"))
        return;
    // Every line is an object another program can read.
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument d = QJsonDocument::fromJson(line, &error);
        QVERIFY2(d.isObject(), qPrintable(error.errorString() + ": " + line));
        QVERIFY(d.object().contains("summary") || d.object().value("to").toArray().size() == 3);
    }
}

QTEST_MAIN(tst_LinkCli)
#include "tst_linkcli.moc"

void tst_LinkCli::bytesA7BitLineCannotCarry_data()
{
    // command: what the control heard; empty: nothing.
    addColumns<QStringList, int, QString>({"arguments", "code", "command"});
    QTest::newRow("send: refused") << QStringList{"send"} << 2 << "";
    QTest::newRow("send --allow-8bit: sent") << QStringList{"send", "--allow-8bit"} << 0 << "TA,1";
    QTest::newRow("dnc: refused") << QStringList{"dnc", "--xonxoff"} << 2 << "";
    QTest::newRow("dnc --allow-8bit: sent")
        << QStringList{"dnc", "--xonxoff", "--allow-8bit"} << 0 << "DNC";
}

void tst_LinkCli::bytesA7BitLineCannotCarry()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, command);
    const QString file = m_dir.filePath("e9.nc");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("%\r\nN10 G0 X0\r\nN20 (\xE9)\r\n%\r\n");
    }
    SimProcess sim;
    QVERIFY2(sim.start({"--rate", "0"}), qPrintable(sim.errorString()));
    const Run run =
        runCli(arguments + QStringList{file, "--settings", writeIni({}), "--port", sim.portPath()});
    QCOMPARE(run.code, code);
    if (code != 0) {
        QVERIFY2(run.err.contains("holds byte 0xE9"), run.err.constData());
        QVERIFY2(run.err.contains("--allow-8bit"), run.err.constData());
        QVERIFY(sim.stop());
        QCOMPARE(sim.countLines(QStringLiteral("command:")), 0);
    } else {
        QVERIFY(sim.waitForLine(QStringLiteral("command: ") + command));
        QVERIFY(sim.waitForLine(QStringLiteral(" end:")));
        QVERIFY(sim.stop());
        QVERIFY(sim.capture().contains("N20 (\xE9)"));
    }
}
