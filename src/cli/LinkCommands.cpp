#include "cli/LinkCommands.h"

#include "cli/CliArguments.h"
#include "cli/ProgressLine.h"
#include "cli/ToolpathCommand.h"
#include "link/CncLink.h"
#include "link/Mp32.h"
#include "link/PortMap.h"
#include "link/RunDnc.h"
#include "link/SendToCnc.h"
#include "link/SerialDevice.h"
#include "link/SevenBitCheck.h"
#include "link/TempFiles.h"
#include "link/TransferStatus.h"
#include "log/TransferRecorder.h"
#include "options/BaudRateSearch.h"
#include "options/LinkOptions.h"
#include "options/LoopBackTest.h"
#include "prepare/DncChoices.h"
#include "prepare/PrepareHooks.h"
#include "receive/ReceiveFromCnc.h"
#include "receive/UploadChoice.h"
#include "settings/Installation.h"
#include "settings/clsIniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <csignal>
#include <cstdio>
#include <memory>
#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

namespace LinkCommands
{
namespace
{

// The editor's own base name: its settings file and its temporary files'
// names are the ones the command line uses too.
const QString EditorBaseName = QStringLiteral("NCOrvex");
const QString NoAnswerText = QStringLiteral("Could not communicate with the CNC controller.");
const QString CompleteText = QStringLiteral("Transfer Complete");

void say(const QString &line)
{
    std::fprintf(stderr, "ncorvex-link: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

int interruptedExit()
{
    return ConsoleHost::interruptSignal() == SIGINT ? Interrupted
                                                    : 128 + ConsoleHost::interruptSignal();
}

// The rest of `in` into `out`, in pieces; false when `out` took less than
// it was given.
bool copyRest(QIODevice &in, QIODevice &out)
{
    for (;;) {
        const QByteArray piece = in.read(1 << 16);
        if (piece.isEmpty())
            return true;
        if (out.write(piece) != piece.size())
            return false;
    }
}

// The document a transfer saves into its temporary program file: the
// program file's bytes as they are, as the editor saves a document it
// opened and left unchanged.
SaveDocument copyOf(const QString &source)
{
    return [source](const QString &path, QString *error) {
        QFile in(source);
        QFile out(path);
        if (!in.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("%1: %2").arg(ShownName(source), in.errorString());
            return false;
        }
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *error = QStringLiteral("%1: %2").arg(ShownName(path), out.errorString());
            return false;
        }
        if (!copyRest(in, out)) {
            *error = QStringLiteral("%1: %2").arg(ShownName(path), out.errorString());
            return false;
        }
        if (in.error() != QFileDevice::NoError) {
            *error = QStringLiteral("%1: %2").arg(ShownName(source), in.errorString());
            return false;
        }
        return true;
    };
}

// The settings file NCOrvex itself reads. A build keeps ncorvex-link beside
// NCOrvex; an installation puts NCOrvex into a program folder of its own,
// whose marker sends its settings to the user's folder.
QString editorSettingsPath()
{
    const QString here = QCoreApplication::applicationDirPath();
    const QString installed =
        QDir::cleanPath(here + QLatin1Char('/') + QStringLiteral(NCORVEX_PROGRAM_FROM_BIN));
    const bool besideEditor =
        QFileInfo::exists(here + QLatin1Char('/') + EditorBaseName) ||
        QFileInfo::exists(here + QLatin1Char('/') + EditorBaseName + QStringLiteral(".exe"));
    const QString folder = !besideEditor && Installation::isInstalled(installed) ? installed : here;
    return clsIniFile::defaultPath(folder, EditorBaseName);
}

// A program to send must be a readable regular file with something in it.
int checkProgramFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        say(QStringLiteral("%1: no such file").arg(ShownName(path)));
        return PortOrFile;
    }
    if (!info.isFile()) {
        say(QStringLiteral("%1: not a regular file").arg(ShownName(path)));
        return PortOrFile;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("%1: %2").arg(ShownName(path), f.errorString()));
        return PortOrFile;
    }
    if (f.size() == 0) {
        say(QStringLiteral("%1: the program is empty; nothing was sent").arg(ShownName(path)));
        return BadInput;
    }
    return Done;
}

// What "From CNC" fills: the file named with -o. It gets the complete
// capture, exactly what the editor's new document holds at the end, and is
// replaced only once the upload has completed.
class OutputDocument : public ReceiveDocument
{
public:
    explicit OutputDocument(const QString &path) : m_file(path) {}

    void newDocument() override {}
    qsizetype length() const override { return m_shown; }
    void append(const QByteArray &text) override { m_shown += text.size(); }
    void keepLast(qsizetype count) override { m_shown = count; }
    bool loadFile(const QString &path, QString *error) override
    {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("%1: %2").arg(ShownName(path), in.errorString());
            return false;
        }
        if (!m_file.open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("%1: %2").arg(m_file.fileName(), m_file.errorString());
            return false;
        }
        if (!copyRest(in, m_file)) {
            *error = QStringLiteral("%1: %2").arg(m_file.fileName(), m_file.errorString());
            m_file.cancelWriting();
            return false;
        }
        m_loaded = true;
        return true;
    }

    // False with the reason said when the file could not be written.
    bool commit()
    {
        if (m_loaded && m_file.commit())
            return true;
        say(QStringLiteral("%1: %2").arg(m_file.fileName(),
                                         m_loaded ? m_file.errorString()
                                                  : QStringLiteral("nothing was received")));
        return false;
    }

private:
    QSaveFile m_file;
    qsizetype m_shown = 0;
    bool m_loaded = false;
};

// What every command on the link works with, made as the editor makes its
// own: the CNC port opens the device the port map names for COM n.
struct Session {
    Session(ConsoleHost &host, const LinkOptions &options)
        : status([&host] { return host.now(); }), temp(EditorBaseName)
    {
        options.applyTo(portMap);
        port = std::make_unique<SerialDevice>(&portMap);
        port->setUser(QStringLiteral("a transfer with the control"));
        // A port on a device server waits on it (connecting, its answers);
        // the operator's stop ends those waits as it ends the operation's own.
        port->setStopQuery(
            [this] { return status.TransferCanceled || ConsoleHost::interruptSignal() != 0; });
        host.watch(port.get(), SIGNAL(activity()));
        status.setSpecialModeSource([rs422 = options.RS422] { return rs422; });
    }

    PortMap portMap;
    std::unique_ptr<SerialDevice> port;
    TransferStatus status;
    qint16 transferState = 0;
    TempFiles temp;
};

class Command
{
public:
    Command(const CliArguments &arguments, ConsoleHost &host, LinkOptions options, DncChoices dnc,
            const QString &settingsPath)
        : a(arguments), host(host), options(std::move(options)), dnc(std::move(dnc)),
          session(host, this->options), log(TransferLog::besideSettings(settingsPath))
    {
        if (!a.quiet && isatty(STDERR_FILENO)) {
            progress = std::make_unique<ProgressLine>(session.status, host);
            host.beforeMessage = [this] { progress->clear(); };
        }
        // prepare leaves the port alone: its lines have no port to name.
        session.port->setCommPort(this->options.COM);
        if (a.command != CliArguments::Command::Prepare)
            host.port = session.port->deviceName();
        host.successes = {CompleteText, QStringLiteral("Loop Test Passed"),
                          QStringLiteral("Auto Detect Successful")};
    }
    ~Command() { host.beforeMessage = nullptr; }

    // Runs `operation` on a link as the editor's main window does, the
    // interrupt standing in for the status window's Cancel.
    // Every transfer leaves its record in the log, as the editor's do.
    int transfer(TransferRecord head, const std::function<void(CncLink &)> &operation)
    {
        if (ConsoleHost::interruptSignal())
            return interruptedExit();
        head.source = QStringLiteral("cli");
        head.port = QStringLiteral("COM%1").arg(options.COM);
        head.device = session.port->deviceName();
        TransferRecorder recorder(host, std::move(head));
        CncLink link{*session.port, recorder, session.status, session.transferState, session.temp};
        recorder.watch(link);
        host.onInterrupt = [this] { session.status.cancel(); };
        const qsizetype first = host.messages.size();
        operation(link);
        host.onInterrupt = nullptr;
        if (progress)
            progress->clear();
        QString logError;
        if (!log.append(recorder.finish(link), &logError))
            say(QStringLiteral("log: %1").arg(logError));
        const int code = transferExit(host.messages.mid(first), ConsoleHost::interruptSignal());
        if (code == NoAnswer && host.messages.size() == first)
            say(QStringLiteral("%1: the CNC controller cancelled the transfer").arg(host.port));
        if (code == BadInput && host.messages.size() > first &&
            SevenBit::isQuestion(host.messages.last().text))
            say(QStringLiteral("%1: nothing was sent (--allow-8bit sends it as it is)")
                    .arg(host.port));
        return code;
    }

    // Embedded files as the editor expands them for a program opened from
    // a.file, each file expanded named on a line of its own.
    std::function<bool(CncLink &)> expandEmbeddedFiles()
    {
        return [this,
                expand = PrepareHooks::expandEmbeddedFiles(EmbeddedFile::AllowedFolders::forProgram(
                    a.file, options.embeddedFolders))](CncLink &link) {
            const bool ok = expand(link);
            if (!a.quiet)
                for (const QString &file : link.status.embeddedFiles())
                    say(QStringLiteral("embedded %1").arg(ShownName(file)));
            return ok;
        };
    }

    int send()
    {
        if (const int bad = checkProgramFile(a.file))
            return bad;
        SendSettings settings = options.forSending();
        settings.allow8Bit = a.allow8Bit;
        SendHooks hooks;
        hooks.SendToCnc32MP = [](CncLink &l, const SendSettings &s, const SaveDocument &save) {
            SendToCnc32MP(l, s, save);
        };
        hooks.ExpandEmbeddedFiles = expandEmbeddedFiles();
        return transfer(head(QStringLiteral("send"), QFileInfo(a.file).absoluteFilePath()),
                        [&](CncLink &link) { SendToCnc(link, settings, copyOf(a.file), hooks); });
    }

    int runDnc()
    {
        if (const int bad = checkProgramFile(a.file))
            return bad;
        // As Start DNC reads the dialog; a fresh editor has run no DNC yet.
        const DncStart start = ReadDncOptions(dnc, 0);
        DncSettings settings = MakeDncSettings(options, dnc, start);
        settings.allow8Bit = a.allow8Bit;
        const PrepareSettings prepare = MakePrepareSettings(options, dnc, start);
        DncHooks hooks;
        hooks.ExpandEmbeddedFiles = expandEmbeddedFiles();
        hooks.PrepareNcProgram = PrepareHooks::prepareNcProgram([prepare] { return prepare; });
        hooks.Start32MPDnc = [&settings](CncLink &l) { return Start32MPDnc(l, settings); };
        TransferRecord record = head(QStringLiteral("dnc"), QFileInfo(a.file).absoluteFilePath());
        if (!settings.RS422 && settings.DNCProtocol == 1)
            record.protocol = QStringLiteral("xmodem");
        record.passes = settings.runMoreThanOnce ? settings.DNCLoop : 1;
        record.startBlock = StartBlockOf(dnc, start);
        return transfer(record,
                        [&](CncLink &link) { RunDnc(link, settings, copyOf(a.file), hooks); });
    }

    int receive()
    {
        if (options.RS422 && !UploadChoice::availableIn32MP(a.puOption)) {
            say(QStringLiteral("receive: parameters and surveys cannot be received in 32 MP "
                               "mode"));
            return BadInput;
        }
        const QFileInfo target(a.output);
        const QFileInfo folder(target.absolutePath());
        if (!folder.isDir() || !folder.isWritable() || target.isDir()) {
            say(QStringLiteral("%1: %2").arg(a.output, target.isDir()
                                                           ? QStringLiteral("is a folder")
                                                           : QStringLiteral("cannot be written "
                                                                            "in that folder")));
            return PortOrFile;
        }
        ReceiveSettings settings;
        settings.COM = options.COM;
        settings.Baud = options.Baud;
        settings.RS422 = options.RS422;
        settings.PUOption = a.puOption;
        OutputDocument document(a.output);
        const int code =
            transfer(head(QStringLiteral("receive"), QFileInfo(a.output).absoluteFilePath()),
                     [&](CncLink &link) { ReceiveFromCnc(link, settings, document); });
        if (code == Done && !document.commit())
            return PortOrFile;
        return code;
    }

    int prepare()
    {
        if (const int bad = checkProgramFile(a.file))
            return bad;
        const DncStart start = ReadDncOptions(dnc, 0);
        const PrepareSettings settings = MakePrepareSettings(options, dnc, start);
        CncLink link{*session.port, host, session.status, session.transferState, session.temp};
        QString error;
        if (!copyOf(a.file)(session.temp.programFile(), &error)) {
            say(error);
            return PortOrFile;
        }
        // The steps of a DNC run before it opens the port, in its order.
        if (!options.embeddedFilesDisabled && !expandEmbeddedFiles()(link))
            return PortOrFile;
        if ((options.RS422 || !options.prepDisabled) &&
            !PrepareHooks::prepareNcProgram([settings] { return settings; })(link))
            return PortOrFile;
        // Preparation runs to its end without yielding; an interrupt that came
        // meanwhile still stops the program before anything is written.
        if (ConsoleHost::interruptSignal())
            return interruptedExit();
        QFile prepared(session.temp.programFile());
        if (!prepared.open(QIODevice::ReadOnly)) {
            say(QStringLiteral("%1: %2").arg(prepared.fileName(), prepared.errorString()));
            return PortOrFile;
        }
        for (;;) {
            const QByteArray piece = prepared.read(1 << 16);
            if (piece.isEmpty())
                break;
            if (ConsoleHost::interruptSignal())
                return interruptedExit();
            if (std::fwrite(piece.constData(), 1, size_t(piece.size()), stdout) !=
                size_t(piece.size())) {
                say(QStringLiteral("standard output: the program could not be written"));
                return PortOrFile;
            }
        }
        if (std::fflush(stdout) != 0) {
            say(QStringLiteral("standard output: the program could not be written"));
            return PortOrFile;
        }
        return Done;
    }

    int loopback()
    {
        // The 32 MP line has no echo to test against: only a plug can serve.
        const bool plug = a.plug || options.RS422;
        const int last = plug ? 255 : 'Z';
        LoopBackTest test(*session.port, host);
        qint64 begun = 0;
        test.showStatus = [&begun](const QString &) { ++begun; };
        // Stops at the end of the last pass asked for, not inside the next.
        test.showReceived = [&](const QByteArray &got) {
            if (begun >= a.passes && got == QByteArray(1, char(last)))
                test.stop();
        };
        host.onInterrupt = [&test] { test.stop(); };
        const LoopBackTest::Ending ending =
            test.run(plug ? LoopBackTest::Way::WithPlug : LoopBackTest::Way::ThroughControl,
                     options.COM, options.Baud);
        host.onInterrupt = nullptr;
        switch (ending) {
        case LoopBackTest::Ending::Passed:
            return ConsoleHost::interruptSignal() ? interruptedExit() : Done;
        case LoopBackTest::Ending::Failed:
        case LoopBackTest::Ending::TimedOut:
            return NoAnswer;
        case LoopBackTest::Ending::PortFailed:
            break;
        }
        return PortOrFile;
    }

    int autodetect()
    {
        if (options.RS422) {
            say(QStringLiteral("autodetect: 32 MP mode runs at 38400 only (--no-rs422 for an "
                               "RS-232 line)"));
            return BadInput;
        }
        BaudRateSearch search(*session.port, host);
        QString rate;
        search.selectRate = [&rate](int index) {
            rate = LinkOptions::baudRates().at(index);
            return rate;
        };
        host.onInterrupt = [&search] { search.cancel(); };
        const BaudRateSearch::Ending ending = search.run(options.COM);
        host.onInterrupt = nullptr;
        switch (ending) {
        case BaudRateSearch::Ending::Found:
            std::printf("%s\n", rate.toLatin1().constData());
            std::fflush(stdout);
            return Done;
        case BaudRateSearch::Ending::Failed:
            return NoAnswer;
        case BaudRateSearch::Ending::Canceled:
        case BaudRateSearch::Ending::CanceledQuiet:
            return interruptedExit();
        case BaudRateSearch::Ending::PortFailed:
            break;
        }
        return PortOrFile;
    }

    // The records of the log, oldest first: a table, or the stored lines.
    int printLog()
    {
        const QList<TransferRecord> records = log.read(CliParse::sinceDate(a.since));
        for (const TransferRecord &r : records) {
            if (a.logJson) {
                std::printf("%s\n", r.stored.constData());
                continue;
            }
            // One substitution for all: text from the file is never read
            // again for place markers.
            const QString line =
                QStringLiteral("%1  %2 %3  %4  %5 %6  %7 bytes  %8")
                    .arg(r.end.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                         r.source, r.port, r.operation, r.protocol, r.result,
                         QString::number(r.bytes),
                         r.program.isEmpty() ? QStringLiteral("-") : ShownName(r.program));
            std::printf("%s\n", line.toLocal8Bit().constData());
        }
        if (std::fflush(stdout) != 0) {
            say(QStringLiteral("standard output: the log could not be written"));
            return PortOrFile;
        }
        return Done;
    }

private:
    // What a record knows before its operation runs.
    TransferRecord head(const QString &operation, const QString &program) const
    {
        TransferRecord r;
        r.operation = operation;
        r.protocol = options.RS422 ? QStringLiteral("rs422") : QStringLiteral("xonxoff");
        r.program = program;
        return r;
    }

    const CliArguments &a;
    ConsoleHost &host;
    LinkOptions options;
    DncChoices dnc;
    Session session;
    TransferLog log;
    std::unique_ptr<ProgressLine> progress;
};

} // namespace

int transferExit(const QList<ConsoleHost::Message> &messages, int signal)
{
    for (const ConsoleHost::Message &m : messages)
        if (m.text == CompleteText)
            return Done;
    if (signal)
        return signal == SIGINT ? Interrupted : 128 + signal;
    // Nobody answers the question at the console: a program the 7-bit line
    // would change is bad input unless --allow-8bit.
    for (const ConsoleHost::Message &m : messages)
        if (SevenBit::isQuestion(m.text))
            return BadInput;
    for (const ConsoleHost::Message &m : messages) {
        if (m.icon != MsgIcon::Critical)
            continue;
        if (m.text == NoAnswerText || m.text.contains(QLatin1String("stopped answering")))
            return NoAnswer;
        // A program the 32 MP frames cannot carry.
        if (m.text.contains(QLatin1String("in 32 MP mode a line holds")) ||
            m.text.startsWith(QLatin1String("The document is empty")))
            return BadInput;
        return PortOrFile;
    }
    // No word from the program, no completion: the control's CAN ended it.
    return NoAnswer;
}

int run(const CliArguments &a, ConsoleHost &host)
{
    if (a.command == CliArguments::Command::Toolpath)
        return ToolpathCommand::run(a);
    QString iniPath = a.settingsPath;
    if (iniPath.isEmpty()) {
        iniPath = editorSettingsPath();
    } else if (!QFileInfo(iniPath).isFile()) {
        say(QStringLiteral("%1: %2").arg(ShownName(iniPath),
                                         QFileInfo::exists(iniPath)
                                             ? QStringLiteral("not a settings file")
                                             : QStringLiteral("no such settings file")));
        return PortOrFile;
    }
    clsIniFile ini(iniPath);
    LinkOptions options = LinkOptions::read(ini);
    DncChoices dnc = DncChoices::read(ini);
    QString error;
    if (!CliParse::apply(a, options, dnc, &error)) {
        say(error);
        return BadInput;
    }

    Command command(a, host, options, dnc, iniPath);
    switch (a.command) {
    case CliArguments::Command::Send:
        return command.send();
    case CliArguments::Command::Dnc:
        return command.runDnc();
    case CliArguments::Command::Receive:
        return command.receive();
    case CliArguments::Command::Prepare:
        return command.prepare();
    case CliArguments::Command::Loopback:
        return command.loopback();
    case CliArguments::Command::Autodetect:
        return command.autodetect();
    case CliArguments::Command::Log:
        return command.printLog();
    case CliArguments::Command::Toolpath:
    case CliArguments::Command::Help:
    case CliArguments::Command::Version:
        break;
    }
    return BadInput;
}

} // namespace LinkCommands
