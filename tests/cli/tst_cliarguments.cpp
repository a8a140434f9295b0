// The command line of ncorvex-link: what it refuses, and how it lays itself
// over the choices stored by the editor.
#include "SettingsFile.h"
#include "TestTables.h"
#include "cli/CliArguments.h"
#include "cli/LinkCommands.h"
#include "cli/ProgressLine.h"
#include "link/SevenBitCheck.h"
#include "options/LinkOptions.h"
#include "prepare/DncChoices.h"
#include "settings/clsIniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/stat.h>

class tst_CliArguments : public QObject
{
    Q_OBJECT
private slots:
    void refused_data();
    void refused();
    void lineFilesThatAreNone();
    void overridesTheStoredChoices();
    void storedOptionsAsTheEditorPutsThemInForce();
    void dncJobFromTheStoredDialog();
    void exitStatusOfATransfer_data();
    void exitStatusOfATransfer();
    void progressLine_data();
    void progressLine();

private:
    // Rewrites NCOrvex.INI in the shared folder on every call, so each test reads only the
    // settings it wrote.
    QString writeIni(const QByteArray &general)
    {
        return writeSettingsFile(m_dir, QStringLiteral("NCOrvex.INI"), general);
    }
    // One folder for the test object's whole life; the settings and helper files of every test
    // land in it.
    QTemporaryDir m_dir;
};

// Each row holds arguments that parse must refuse and the text the error must mention: the
// offending word, option, value or file.
void tst_CliArguments::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");
    QTest::newRow("no command") << QStringList{"--quiet"} << "no command";
    QTest::newRow("unknown command") << QStringList{"upload", "x"} << "upload";
    QTest::newRow("unknown option") << QStringList{"send", "a.nc", "--speed", "9"} << "--speed";
    QTest::newRow("send without a file") << QStringList{"send"} << "send needs a file";
    QTest::newRow("two files") << QStringList{"dnc", "a.nc", "b.nc"} << "b.nc";
    QTest::newRow("rate not in the list") << QStringList{"send", "a", "--baud", "14400"} << "14400";
    QTest::newRow("option without its value") << QStringList{"send", "a", "--port"} << "--port";
    QTest::newRow("both protocols")
        << QStringList{"dnc", "a", "--xmodem", "--xonxoff"} << "--xmodem";
    // Zero loops is refused, and so is a count with trailing letters.
    QTest::newRow("no loops") << QStringList{"dnc", "a", "--loops", "0"} << "--loops";
    QTest::newRow("loops not a number") << QStringList{"dnc", "a", "--loops", "2x"} << "2x";
    QTest::newRow("feed option 4") << QStringList{"dnc", "a", "--feed-option", "4"} << "4";
    QTest::newRow("block number with words")
        << QStringList{"dnc", "a", "--modal-start", "N1 X"} << "--modal-start";
    QTest::newRow("receive what") << QStringList{"receive", "offsets", "-o", "x"} << "offsets";
    QTest::newRow("receive without -o") << QStringList{"receive", "tools"} << "-o";
    QTest::newRow("plug outside loopback") << QStringList{"send", "a", "--plug"} << "--plug";
    QTest::newRow("flag with a value") << QStringList{"send", "a", "--quiet=yes"} << "--quiet";
    QTest::newRow("missing prep file")
        << QStringList{"dnc", "a", "--prep-file", "/nonexistent/prep.txt"} << "prep.txt";
    // Devices and folders are no line files: /dev/zero never ends.
    QTest::newRow("device as prep file")
        << QStringList{"dnc", "a", "--prep-file", "/dev/zero"} << "/dev/zero";
    // For a folder, the option is what the error must name, not the path.
    QTest::newRow("folder as finish file")
        << QStringList{"dnc", "a", "--finish-file", "/tmp"} << "--finish-file";
}

// Beyond naming the culprit, the error must be a single line, so a script reading standard error
// gets one line per failure.
void tst_CliArguments::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    CliArguments parsed;
    QString error;
    QVERIFY(!CliParse::parse(arguments, &parsed, &error));
    QVERIFY2(error.contains(named), qPrintable(error));
    QVERIFY(!error.contains(QLatin1Char('\n')));
}

// A named pipe without a writer held the run for ever, and a huge file was
// read whole; both are refused at once, naming the file.
void tst_CliArguments::lineFilesThatAreNone()
{
    const QString pipe = m_dir.filePath(QStringLiteral("prep.fifo"));
    // A FIFO with no writer: opening it for reading would wait for one, so the parse must refuse
    // it without opening.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString huge = m_dir.filePath(QStringLiteral("finish.txt"));
    {
        QFile f(huge);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A file of 1024 × 1024 bytes is already too big to be read as a finish file.
        f.write(QByteArray(1024 * 1024, 'G'));
    }
    for (const QStringList &arguments : {QStringList{"dnc", "a", "--prep-file", pipe},
                                         QStringList{"dnc", "a", "--finish-file", huge}}) {
        CliArguments parsed;
        QString error;
        QVERIFY(!CliParse::parse(arguments, &parsed, &error));
        // The error names the path, which is the last argument of each list.
        QVERIFY2(error.contains(arguments.last()), qPrintable(error));
    }
}

void tst_CliArguments::overridesTheStoredChoices()
{
    // Stored index 1 puts COM 2 in force (its device is devices[1], as the first row shows). Prep
    // Code's "##" separates lines. Protocol 1 and error checking are what a bare "dnc" keeps.
    clsIniFile ini(writeIni("COM Port=1\r\nCOM 2 Device=/dev/ttyUSB7\r\nProtocol=1\r\n"
                            "Error Checking=1\r\nPrep Code=G90##G17\r\n"
                            "Embedded Optimiziation=0\r\n"));
    const QString prepFile = m_dir.filePath(QStringLiteral("prep.txt"));
    {
        QFile f(prepFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("G54\nG0 Z50\n");
    }

    // A device path goes to the port in force; a COM name only chooses it.
    struct Row {
        QStringList arguments;
        std::function<void(const LinkOptions &, const DncChoices &)> check;
    };
    // Each row pairs a command line with the checks on the options and DNC choices once it is laid
    // over the stored settings.
    const QList<Row> rows = {
        {{"dnc", "a", "--port", "/dev/pts/9"},
         [](const LinkOptions &o, const DncChoices &) {
             QCOMPARE(o.COM, 2);
             QCOMPARE(o.devices[1], QStringLiteral("/dev/pts/9"));
             // The other ports' devices keep their defaults.
             QCOMPARE(o.devices[0], QStringLiteral("/dev/ttyS0"));
         }},
        {{"dnc", "a", "--port", "com3"},
         [](const LinkOptions &o, const DncChoices &) {
             QCOMPARE(o.COM, 3);
             // Choosing COM 3 by name leaves COM 2's stored device untouched.
             QCOMPARE(o.devices[1], QStringLiteral("/dev/ttyUSB7"));
         }},
        {{"dnc", "a", "--xonxoff", "--loops", "3", "--modal-start", "N120", "--feed-option", "2",
          "--no-cnc-error-check", "--prep-file", prepFile, "--finish", "M5\nM30", "--no-embedded",
          "--no-frame", "--baud", "9600"},
         [](const LinkOptions &o, const DncChoices &d) {
             // --xonxoff means protocol 0. --loops turns on running more than once and keeps the
             // count as text. --no-frame disables the prep code, and --no-embedded disables
             // embedded files.
             QCOMPARE(d.DNCProtocol, 0);
             QVERIFY(d.runMoreThanOnce);
             QCOMPARE(d.txtLoops, QStringLiteral("3"));
             QVERIFY(d.modalStart);
             QCOMPARE(d.txtNWord, QStringLiteral("N120"));
             QCOMPARE(d.DNCOption, 2);
             QVERIFY(!d.errorCheck);
             // The file's last line end is not an empty line of its own.
             QCOMPARE(o.prepData, QStringLiteral("G54\r\nG0 Z50"));
             // The newline inside a --finish value also becomes CR LF.
             QCOMPARE(o.finishData, QStringLiteral("M5\r\nM30"));
             QVERIFY(o.embeddedFilesDisabled && o.prepDisabled);
             QCOMPARE(o.Baud, QStringLiteral("9600"));
         }},
        {{"dnc", "a"},
         [](const LinkOptions &o, const DncChoices &d) {
             // With no options, every choice is the stored one.
             QCOMPARE(d.DNCProtocol, 1);
             QVERIFY(d.errorCheck && !d.runMoreThanOnce);
             QCOMPARE(o.prepData, QStringLiteral("G90\r\nG17"));
             QVERIFY(!o.embeddedFilesDisabled);
         }},
        {{"dnc", "a", "--rs422"},
         [](const LinkOptions &o, const DncChoices &) {
             QVERIFY(o.RS422);
             // The stored file has no rate, so 19200 would be in force; --rs422 replaces it with
             // 38400.
             QCOMPARE(o.Baud, QStringLiteral("38400"));
         }},
    };
    // Options and choices are read afresh for each row, so no row sees another's changes.
    for (const Row &row : rows) {
        CliArguments parsed;
        QString error;
        QVERIFY2(CliParse::parse(row.arguments, &parsed, &error), qPrintable(error));
        LinkOptions options = LinkOptions::read(ini);
        DncChoices dnc = DncChoices::read(ini);
        QVERIFY2(CliParse::apply(parsed, options, dnc, &error), qPrintable(error));
        row.check(options, dnc);
    }

    // 32 MP mode runs at its one rate only.
    CliArguments parsed;
    QString error;
    // Parse accepts the pair; only apply, which puts the rate in force, refuses it and names the
    // one rate allowed.
    QVERIFY(CliParse::parse({"send", "a", "--rs422", "--baud", "9600"}, &parsed, &error));
    LinkOptions options = LinkOptions::read(ini);
    DncChoices dnc = DncChoices::read(ini);
    QVERIFY(!CliParse::apply(parsed, options, dnc, &error));
    QVERIFY(error.contains("38400"));
}

void tst_CliArguments::storedOptionsAsTheEditorPutsThemInForce()
{
    {
        // An empty [General] section gives COM 1 at 19200 with embedded files disabled.
        clsIniFile ini(writeIni(""));
        const LinkOptions o = LinkOptions::read(ini);
        QCOMPARE(o.COM, 1);
        QCOMPARE(o.Baud, QStringLiteral("19200"));
        QVERIFY(o.embeddedFilesDisabled);
        QVERIFY(!o.prepDisabled && !o.RS422);
    }
    {
        // Indexes outside the lists read as the defaults; 32 MP mode fixes
        // the rate whatever was stored.
        clsIniFile ini(writeIni("Baudrate=12\r\nCOM Port=-1\r\nRS422 Mode=1\r\n"));
        const LinkOptions o = LinkOptions::read(ini);
        QCOMPARE(o.COM, 1);
        QCOMPARE(o.baudIndex, 5);
        QCOMPARE(o.Baud, QStringLiteral("38400"));
    }
}

void tst_CliArguments::dncJobFromTheStoredDialog()
{
    clsIniFile ini(writeIni("Starting Block=1\r\nSB Number=N0\r\nDirect Starting Block=1\r\n"
                            "Direct SB Number=N50\r\nLoop=1\r\nLoop Amount=2.5\r\n"
                            "Protocol=7\r\nDNC Options=3\r\n"));
    const DncChoices choices = DncChoices::read(ini);
    QCOMPARE(choices.DNCProtocol, 1); // no button for 7: the default
    // The 9 is the loop count of the last run, which ReadDncOptions keeps when looping is off
    // (checked at the end).
    const DncStart start = ReadDncOptions(choices, 9);
    // A modal start at block 0 is none; 2.5 runs round to 2.
    QVERIFY(!start.DNCStartingBlock);
    QCOMPARE(start.DNCLoop, 2);
    // The N of the stored N50 is dropped.
    QCOMPARE(start.txtDirect, QStringLiteral("50"));
    const DncSettings run = MakeDncSettings(LinkOptions::read(ini), choices, start);
    QCOMPARE(BuildDncArguments(run), QStringLiteral(",0,0,3"));
    // The box stays ticked for the 32 MP frame, which carries no number.
    QVERIFY(run.modalStartChecked);
    const PrepareSettings prepare = MakePrepareSettings(LinkOptions::read(ini), choices, start);
    // The direct start reaches the prepared program too, with the same number.
    QVERIFY(prepare.directStart);
    QCOMPARE(prepare.txtDirect, QStringLiteral("50"));

    // The same choices with looping off, to show where the loop count comes from then.
    DncChoices once = choices;
    once.runMoreThanOnce = false;
    QCOMPARE(ReadDncOptions(once, 9).DNCLoop, 9); // kept from the last run
}

// Exit codes: 0 when the transfer completed, even if an interrupt came after that; 130 for an
// interrupt with no result; 1 when the control failed or cancelled; 3 when the port is missing; 2
// when the program was refused.
void tst_CliArguments::exitStatusOfATransfer_data()
{
    using M = ConsoleHost::Message;
    addColumns<QList<M>, int, int>({"messages", "signal", "code"});
    const M done{"Transfer Complete", MsgIcon::None};
    const M noAnswer{"Could not communicate with the CNC controller.", MsgIcon::Critical};
    const M port{"/dev/ttyS9: no such device", MsgIcon::Critical};
    const M silent{"The CNC controller stopped answering. The transfer was stopped.",
                   MsgIcon::Critical};
    const M longLine{"Line 3 has 300 characters; in 32 MP mode a line holds at most 252.",
                     MsgIcon::Critical};
    QTest::newRow("complete") << QList<M>{done} << 0 << 0;
    QTest::newRow("complete before the interrupt") << QList<M>{done} << int(SIGINT) << 0;
    QTest::newRow("interrupted") << QList<M>{} << int(SIGINT) << 130;
    QTest::newRow("no answer to the probe") << QList<M>{noAnswer} << 0 << 1;
    QTest::newRow("control fell silent") << QList<M>{silent} << 0 << 1;
    // No message at all, with no signal, still counts as a failure on the control's side.
    QTest::newRow("CAN from the control") << QList<M>{} << 0 << 1;
    QTest::newRow("missing port") << QList<M>{port} << 0 << 3;
    QTest::newRow("line too long for 32 MP") << QList<M>{longLine} << 0 << 2;
    // The question about a byte of 0xE9 has no operator to answer it at a console, so the program
    // counts as refused.
    const M eightBit{SevenBit::question(0xE9, 3, 3), MsgIcon::Exclamation};
    QTest::newRow("bytes a 7-bit line cannot carry, nobody to agree")
        << QList<M>{eightBit} << 0 << 2;
}

void tst_CliArguments::exitStatusOfATransfer()
{
    QFETCH(QList<ConsoleHost::Message>, messages);
    QFETCH(int, signal);
    QFETCH(int, code);
    // transferExit turns the messages shown and the signal received into the process exit code.
    QCOMPARE(LinkCommands::transferExit(messages, signal), code);
}

void tst_CliArguments::progressLine_data()
{
    addColumns<qint64, qint64, bool, double, QString>(
        {"bytes", "total", "share", "seconds", "line"});
    // Row one: 20000 of 40000 bytes is 50%. At 0.2 seconds no rate is shown yet. The percentage is
    // right-aligned, so 50% and 100% take the same width.
    QTest::newRow("first moment: no rate yet") << qint64(20000) << qint64(40000) << true << 0.2
                                               << "20000 bytes   50%  -- B/s  0:00:00 elapsed";
    // 12000 bytes in 6 s is 2000 B/s. The 36000 bytes still to send take 18 s more, shown as time
    // left.
    QTest::newRow("rate and time left")
        << qint64(12000) << qint64(48000) << true << 6.0
        << "12000 bytes   25%  2000 B/s  0:00:06 elapsed  0:00:18 left";
    // A receive knows no length; a DNC's last padded block passes it.
    QTest::newRow("no share") << qint64(3600) << qint64(1) << false << 3661.0
                              << "3600 bytes  0 B/s  1:01:01 elapsed";
    // Bytes past the length still show 100% and no time left; 1024 bytes in 2 s is 512 B/s.
    QTest::newRow("padding past the length") << qint64(1024) << qint64(1000) << true << 2.0
                                             << "1024 bytes  100%  512 B/s  0:00:02 elapsed";
}

void tst_CliArguments::progressLine()
{
    QFETCH(qint64, bytes);
    QFETCH(qint64, total);
    QFETCH(bool, share);
    QFETCH(double, seconds);
    QFETCH(QString, line);
    QCOMPARE(ProgressLine::format(bytes, total, share, seconds), line);
}

// A test main without a GUI application, since nothing here opens a window.
QTEST_GUILESS_MAIN(tst_CliArguments)
#include "tst_cliarguments.moc"
