/*
 * Turns the link command's arguments into a CliArguments record and then lays that record over the
 * options and DNC choices read from the settings file. parse walks the arguments once. Options may
 * stand before or after the command word, and take their value either as "--name=value" or from
 * the next argument. After that walk, parse checks the command word, its count of positional
 * arguments and which options belong to which command. apply runs afterwards on the parsed record,
 * and only what was given (a set optional or a switch turned on) changes a setting. The help and
 * version texts are kept here too.
 */
#include "cli/CliArguments.h"
#include "host/Host.h"

#include "options/LinkOptions.h"
#include "prepare/DncChoices.h"
#include "shell/FileModule.h"

#include <QFile>
#include <QRegularExpression>

#include <functional>

#ifndef NCORVEX_VERSION
// Without a version from the build, the version line reads "ncorvex-link 0".
#define NCORVEX_VERSION "0"
#endif

namespace CliParse
{
namespace
{

// Lines typed on a command line or kept in a file end in LF or CR LF; the
// control gets CR LF between them, as the dialogs' boxes give it.
QString crLfLines(QString text)
{
    // The order matters. CR LF is first folded to LF so that the next step cannot double it:
    // "a\r\nb" stays "a\r\nb" instead of becoming "a\r\r\nb".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

// Preparatory and finish lines are a handful of blocks; a file far larger
// is not one of them (a device such as /dev/zero has no end at all).
const qint64 MaxLinesFileSize = 64 * 1024;

// Fills text with the file's lines joined by CR LF and returns true. Otherwise it sets error to
// "option: shown name: reason" and returns false, leaving text as it was.
bool readLinesFile(const QString &option, const QString &path, QString *text, QString *error)
{
    // Regular files only, checked before the read: a named pipe without a
    // writer would hold the run for ever.
    FileModule::FileReader f;
    QString why;
    QByteArray bytes;
    // The size is checked right after opening, so a 70000-byte file is refused without reading a
    // byte. The read itself runs only while no reason has been set.
    if (f.open(path, &why) && f.size() > MaxLinesFileSize)
        why = QStringLiteral("%1 bytes; preparatory and finish lines are at most %2")
                  .arg(f.size())
                  .arg(MaxLinesFileSize);
    else if (why.isEmpty())
        f.read([&bytes](QByteArrayView part) { bytes.append(part); }, &why);
    if (!why.isEmpty()) {
        *error = QStringLiteral("%1: %2: %3").arg(option, ShownName(path), why);
        return false;
    }
    // Latin-1 maps every byte to one character, so no byte of the file is lost or fails to decode.
    QString t = QString::fromLatin1(bytes);
    // The file's own last line end is not a line of its own.
    if (t.endsWith(QLatin1Char('\n')))
        t.chop(t.endsWith(QStringLiteral("\r\n")) ? 2 : 1);
    *text = crLfLines(t);
    return true;
}

// Stores the value only when the text is a whole number within low..high inclusive. A leading "+"
// is refused even though toLongLong takes it, so "+5" fails while "5" passes. With low 1, "0"
// fails.
bool wholeNumber(const QString &text, qint64 low, qint64 high, qint64 *value)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < low || v > high || text.startsWith(QLatin1Char('+')))
        return false;
    *value = v;
    return true;
}

// A block number as the dialog takes it, with or without its "N".
bool blockNumber(const QString &text)
{
    // "12" and "N12" match; "N", "n12" and "12a" do not.
    static const QRegularExpression re(QStringLiteral("^N?[0-9]+$"));
    return re.match(text).hasMatch();
}

// The options that only switch something on.
const std::pair<const char *, bool CliArguments::*> Switches[] = {
    {"-q", &CliArguments::quiet},
    {"--quiet", &CliArguments::quiet},
    {"--no-cnc-error-check", &CliArguments::noCncErrorCheck},
    {"--no-embedded", &CliArguments::noEmbedded},
    {"--allow-8bit", &CliArguments::allow8Bit},
    {"--no-frame", &CliArguments::noFrame},
    {"--plug", &CliArguments::plug},
    {"--strict", &CliArguments::strict},
    {"--lathe", &CliArguments::lathe},
    {"--mill", &CliArguments::mill},
    {"--json", &CliArguments::logJson},
};

// Returns the bool member that the option sets, or a null member pointer when the name is no
// switch. parse tests that null as false and moves on to its other options.
bool CliArguments::*switchNamed(const QString &option)
{
    for (const auto &[name, member] : Switches)
        if (option == QLatin1String(name))
            return member;
    return nullptr;
}

} // namespace

// Tries a full ISO date and time (milliseconds and offset optional) first, then a bare ISO date
// taken from the start of that day in local time. When neither parses, the result is an invalid
// QDateTime, which parse uses to reject the value.
QDateTime sinceDate(const QString &text)
{
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (day.isValid())
            t = day.startOfDay();
    }
    return t;
}

// Gives the word's 1-based place in the list, case-insensitively, so "Program" gives 2 and
// "surveys" gives 5. An unknown word gives 0 (indexOf's -1 plus one), which parse turns into an
// error.
qint16 uploadOption(const QString &what)
{
    static const QStringList words = {QStringLiteral("tools"), QStringLiteral("program"),
                                      QStringLiteral("all"), QStringLiteral("parameters"),
                                      QStringLiteral("surveys")};
    return qint16(words.indexOf(what.toLower()) + 1);
}

// Works on a local copy and writes out only on success. On any failure it sets error and returns
// false with out untouched.
bool parse(const QStringList &arguments, CliArguments *out, QString *error)
{
    CliArguments a;
    QStringList positional;
    bool helpAsked = false, versionAsked = false;
    for (int i = 0; i < arguments.size(); ++i) {
        QString arg = arguments.at(i);
        QString inlineValue;
        bool hasInline = false;
        // Only long options are split, at the first "=": "--prep=a=b" gives the value "a=b".
        // "-o=x" stays whole and ends as an unknown option.
        if (arg.startsWith(QStringLiteral("--")) && arg.contains(QLatin1Char('='))) {
            const qsizetype eq = arg.indexOf(QLatin1Char('='));
            inlineValue = arg.mid(eq + 1);
            arg = arg.left(eq);
            hasInline = true;
        }
        // Without an inline value, this takes the next argument and advances i past it, so that
        // argument is never read as an option: "--prep --quiet" makes "--quiet" the preparatory
        // text. "--output=" gives an empty value.
        auto value = [&](QString *v) {
            if (hasInline) {
                *v = inlineValue;
                return true;
            }
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("%1 needs a value").arg(arg);
                return false;
            }
            *v = arguments.at(++i);
            return true;
        };
        // Keeps switches from taking a value, so "--quiet=1" is refused.
        auto flag = [&]() {
            if (hasInline) {
                *error = QStringLiteral("%1 takes no value").arg(arg);
                return false;
            }
            return true;
        };
        // The lambdas below leave their result in v and n, and the branch reads them once its call
        // has returned true.
        QString v;
        qint64 n = 0;
        // The value as v, where `fits` takes it; otherwise "--loops: 0 is
        // not " and `what` it must be.
        auto valueThat = [&](const std::function<bool(const QString &)> &fits,
                             const QString &what) {
            if (!value(&v))
                return false;
            if (!fits(v)) {
                *error = QStringLiteral("%1: %2 is not %3").arg(arg, v, what);
                return false;
            }
            return true;
        };
        // The value as n too, a whole number from `low` to `high`.
        auto wholeValue = [&](qint64 low, qint64 high, const char *what) {
            return valueThat([&](const QString &text) { return wholeNumber(text, low, high, &n); },
                             QLatin1String(what));
        };
        // Help and version only mark the request; the loop goes on, so a bad option later on the
        // line still fails the parse.
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            helpAsked = true;
        } else if (arg == QLatin1String("-V") || arg == QLatin1String("--version")) {
            versionAsked = true;
        } else if (bool CliArguments::*on = switchNamed(arg)) {
            if (!flag())
                return false;
            a.*on = true;
        } else if (arg == QLatin1String("--port")) {
            if (!value(&v))
                return false;
            // A port made only of blanks is refused. The name is kept untrimmed here; apply trims
            // it before matching COM1 to COM4.
            if (v.trimmed().isEmpty()) {
                *error = QStringLiteral("--port needs a port name");
                return false;
            }
            a.port = v;
        } else if (arg == QLatin1String("--baud")) {
            // Rates are compared as exact text, so "9600" passes and "9600.0" does not.
            const QStringList &rates = LinkOptions::baudRates();
            if (!valueThat([&rates](const QString &text) { return rates.contains(text); },
                           QStringLiteral("one of ") + rates.join(QStringLiteral(", "))))
                return false;
            a.baud = v;
        } else if (arg == QLatin1String("--rs422") || arg == QLatin1String("--no-rs422")) {
            if (!flag())
                return false;
            a.rs422 = arg == QLatin1String("--rs422");
        } else if (arg == QLatin1String("--xmodem") || arg == QLatin1String("--xonxoff")) {
            if (!flag())
                return false;
            const qint16 p = arg == QLatin1String("--xmodem") ? 1 : 0;
            // Repeating the same protocol is accepted; "--xmodem --xonxoff" is refused in either
            // order.
            if (a.protocol && *a.protocol != p) {
                *error = QStringLiteral("--xmodem and --xonxoff exclude each other");
                return false;
            }
            a.protocol = p;
        } else if (arg == QLatin1String("--loops")) {
            // The upper bound is the largest qint32, so the cast below loses nothing.
            if (!wholeValue(1, 2147483647, "a whole number of runs from 1"))
                return false;
            a.loops = qint32(n);
        } else if (arg == QLatin1String("--modal-start") ||
                   arg == QLatin1String("--direct-start")) {
            // The block number is stored as typed, with or without its "N".
            if (!valueThat(blockNumber, QStringLiteral("a block number")))
                return false;
            (arg == QLatin1String("--modal-start") ? a.modalStart : a.directStart) = v;
        } else if (arg == QLatin1String("--feed-option")) {
            if (!wholeValue(0, 3, "0, 1, 2 or 3"))
                return false;
            a.feedOption = qint16(n);
        } else if (arg == QLatin1String("--prep") || arg == QLatin1String("--finish")) {
            // The text is given on the line itself. The last of --prep and --prep-file given wins,
            // and the same holds for finish.
            if (!value(&v))
                return false;
            (arg == QLatin1String("--prep") ? a.prep : a.finish) = crLfLines(v);
        } else if (arg == QLatin1String("--prep-file") || arg == QLatin1String("--finish-file")) {
            if (!value(&v))
                return false;
            QString text;
            if (!readLinesFile(arg, v, &text, error))
                return false;
            (arg == QLatin1String("--prep-file") ? a.prep : a.finish) = text;
        } else if (arg == QLatin1String("--passes")) {
            if (!wholeValue(1, 2147483647, "a whole number from 1"))
                return false;
            a.passes = qint32(n);
        } else if (arg == QLatin1String("-o") || arg == QLatin1String("--output")) {
            if (!value(&v))
                return false;
            // An empty output name ("-o ''") is refused here instead of failing later at the
            // write.
            if (v.isEmpty()) {
                *error = QStringLiteral("%1 needs a file name").arg(arg);
                return false;
            }
            a.output = v;
        } else if (arg == QLatin1String("--format")) {
            if (!valueThat(
                    [](const QString &text) {
                        return text == QLatin1String("text") || text == QLatin1String("json");
                    },
                    QStringLiteral("text or json")))
                return false;
            // Only --format sets json, and that flag later ties the option to toolpath. --json
            // sets logJson.
            a.json = v == QLatin1String("json");
        } else if (arg == QLatin1String("--since")) {
            if (!valueThat([](const QString &text) { return sinceDate(text).isValid(); },
                           QStringLiteral("a date (2026-12-14) or a time "
                                          "(2026-12-14T08:30, with or without an offset)")))
                return false;
            // The text is kept, not the parsed time; it has already been shown to parse.
            a.since = v;
        } else if (arg == QLatin1String("--settings")) {
            if (!value(&v))
                return false;
            a.settingsPath = v;
        } else if (arg == QLatin1String("--")) {
            // Everything after "--" is positional, even when it starts with "-".
            positional += arguments.mid(i + 1);
            break;
        } else if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            *error = QStringLiteral("unknown option %1").arg(arguments.at(i));
            return false;
        } else {
            positional += arg;
        }
    }

    // When both are asked for, help wins over version, and no command is needed.
    if (helpAsked || versionAsked) {
        a.command = helpAsked ? CliArguments::Command::Help : CliArguments::Command::Version;
        *out = a;
        return true;
    }
    if (positional.isEmpty()) {
        *error = QStringLiteral("no command given (send, dnc, receive, prepare, toolpath, "
                                "loopback, autodetect, log)");
        return false;
    }
    // The first positional is the command, whatever options came before it.
    const QString command = positional.takeFirst();
    // The count of positionals the command takes: log, loopback and autodetect take none.
    int wanted = 0;
    if (command == QLatin1String("send")) {
        a.command = CliArguments::Command::Send;
        wanted = 1;
    } else if (command == QLatin1String("dnc")) {
        a.command = CliArguments::Command::Dnc;
        wanted = 1;
    } else if (command == QLatin1String("prepare")) {
        a.command = CliArguments::Command::Prepare;
        wanted = 1;
    } else if (command == QLatin1String("toolpath")) {
        a.command = CliArguments::Command::Toolpath;
        wanted = 1;
    } else if (command == QLatin1String("receive")) {
        a.command = CliArguments::Command::Receive;
        wanted = 1;
    } else if (command == QLatin1String("log")) {
        a.command = CliArguments::Command::Log;
    } else if (command == QLatin1String("loopback")) {
        a.command = CliArguments::Command::Loopback;
    } else if (command == QLatin1String("autodetect")) {
        a.command = CliArguments::Command::Autodetect;
    } else {
        *error = QStringLiteral("unknown command %1").arg(command);
        return false;
    }
    // For receive, the missing positional is the upload kind, so its message names the kinds.
    if (positional.size() < wanted) {
        *error = a.command == CliArguments::Command::Receive
                     ? QStringLiteral("receive needs what to receive: tools, program, all, "
                                      "parameters or surveys")
                     : QStringLiteral("%1 needs a file").arg(command);
        return false;
    }
    if (positional.size() > wanted) {
        *error = QStringLiteral("unexpected argument %1").arg(positional.at(wanted));
        return false;
    }
    if (a.command == CliArguments::Command::Receive) {
        // For example, "receive tools" gives 1.
        a.puOption = uploadOption(positional.at(0));
        if (a.puOption == 0) {
            *error = QStringLiteral("receive: %1 is not one of tools, program, all, parameters, "
                                    "surveys")
                         .arg(positional.at(0));
            return false;
        }
        // -o is demanded only here; for other commands a given -o passes without a check.
        if (a.output.isEmpty()) {
            *error = QStringLiteral("receive needs -o FILE for what the control sends");
            return false;
        }
    } else if (wanted == 1) {
        a.file = positional.at(0);
        // An empty argument, as in "send ''", counts as no file.
        if (a.file.isEmpty()) {
            *error = QStringLiteral("%1 needs a file").arg(command);
            return false;
        }
    }
    // Each command-specific option is refused on any other command; the checks run in order, and
    // the first rule broken gives the message.
    const bool toolpathOption = a.json || a.strict || a.lathe || a.mill;
    if (toolpathOption && a.command != CliArguments::Command::Toolpath) {
        *error = QStringLiteral("--format, --strict, --lathe and --mill belong to toolpath");
        return false;
    }
    if ((a.logJson || !a.since.isEmpty()) && a.command != CliArguments::Command::Log) {
        *error = QStringLiteral("--json and --since belong to log");
        return false;
    }
    // Checked after the command rule, so "log --lathe --mill" reports the toolpath rule first.
    if (a.lathe && a.mill) {
        *error = QStringLiteral("--lathe and --mill exclude each other");
        return false;
    }
    if (a.plug && a.command != CliArguments::Command::Loopback) {
        *error = QStringLiteral("--plug belongs to loopback");
        return false;
    }
    *out = a;
    return true;
}

// A field left unset keeps the settings file's value. RS-422 is applied before the baud rate, so
// "--rs422 --baud 9600" is refused, while "--no-rs422 --baud 9600" gives 9600 at its index.
bool apply(const CliArguments &a, LinkOptions &options, DncChoices &dnc, QString *error)
{
    if (a.rs422) {
        options.RS422 = *a.rs422;
        // Turning 32 MP mode on forces the fixed RS-422 rate. Turning it off returns to the rate
        // at the stored baudIndex.
        options.Baud = LinkOptions::baudRates().at(options.RS422 ? LinkOptions::RS422BaudIndex
                                                                 : options.baudIndex);
    }
    if (a.baud) {
        if (options.RS422 && *a.baud != LinkOptions::baudRates().at(LinkOptions::RS422BaudIndex)) {
            *error = QStringLiteral("--baud: 32 MP mode runs at 38400 only (--no-rs422 for an "
                                    "RS-232 line)");
            return false;
        }
        // indexOf cannot give -1 here, because parse accepted only rates from this same list.
        options.baudIndex = qint16(LinkOptions::baudRates().indexOf(*a.baud));
        options.Baud = *a.baud;
    }
    if (a.port) {
        // Matches COM1 to COM4 in any case, with optional blanks, so " com 3 " selects COM 3.
        // "COM5" is not matched and is taken as a device name.
        static const QRegularExpression com(QStringLiteral("^COM\\s*([1-4])$"),
                                            QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = com.match(a.port->trimmed());
        // A device name replaces the entry at index COM minus one, so it applies to the port
        // selected in the settings file or by an earlier match.
        if (m.hasMatch())
            options.COM = qint16(m.captured(1).toInt());
        else
            // Any other name is the device the port in force reaches, as if
            // typed into the options dialog for it.
            options.devices[options.COM - 1] = *a.port;
    }
    // These switches can only turn a setting off; leaving them out keeps the file's choice.
    if (a.noEmbedded)
        options.embeddedFilesDisabled = true;
    if (a.noFrame)
        options.prepDisabled = true;
    if (a.prep)
        options.prepData = *a.prep;
    if (a.finish)
        options.finishData = *a.finish;

    if (a.protocol)
        dnc.DNCProtocol = *a.protocol;
    // A loop count also turns on repeated running; the count is stored as text.
    if (a.loops) {
        dnc.runMoreThanOnce = true;
        dnc.txtLoops = QString::number(*a.loops);
    }
    if (a.modalStart) {
        dnc.modalStart = true;
        dnc.txtNWord = *a.modalStart;
    }
    if (a.directStart) {
        dnc.directStart = true;
        dnc.txtDirect = *a.directStart;
    }
    if (a.feedOption)
        dnc.DNCOption = *a.feedOption;
    // Error checking is only ever turned off here, never on.
    if (a.noCncErrorCheck)
        dnc.errorCheck = false;
    // Only the --baud check in 32 MP mode makes apply fail.
    return true;
}

QString versionText()
{
    // The version is joined to the text by literal concatenation when compiled.
    return QStringLiteral("ncorvex-link " NCORVEX_VERSION);
}

QString helpText()
{
    // This text only describes the options; parse's branches decide what is accepted, so the two
    // have to change together.
    return QStringLiteral(
        "Usage: ncorvex-link COMMAND [OPTIONS]\n"
        "Transfers NC programs to and from an Orvex CNC control over the serial link,\n"
        "with the same engine and the same settings file as the NCOrvex editor.\n"
        "\n"
        "Commands:\n"
        "  send FILE              send the program with \"TA,1\" (To CNC)\n"
        "  dnc FILE               drip-feed the program while the control runs it\n"
        "  receive WHAT -o FILE   fetch from the control into FILE; WHAT is tools,\n"
        "                         program, all, parameters or surveys (From CNC)\n"
        "  prepare FILE           write the program to standard output as DNC would\n"
        "                         send it (embedded files, tape marks, start block,\n"
        "                         frame), one pass, without the blank padding\n"
        "  toolpath FILE          interpret the program and print its moves, then a\n"
        "                         summary; diagnostics go to standard error\n"
        "                         (--format text|json, --strict: exit 2 when there\n"
        "                         are diagnostics, --lathe or --mill)\n"
        "  log [--since DATE] [--json]\n"
        "                         print the transfer log (every transfer of the editor\n"
        "                         and of this command), oldest first; --json prints\n"
        "                         the records as stored, one JSON object a line\n"
        "  loopback [--plug]      loop-back test through the control's echo, or\n"
        "                         through a loop-back plug on the port\n"
        "  autodetect             find the baud rate the control answers at and\n"
        "                         print it\n"
        "\n"
        "Options (left out: the settings file's value):\n"
        "  --port PORT            COM1 to COM4 (through the port map), a device path,\n"
        "                         or a socket:// or rfc2217:// URL\n"
        "  --baud RATE            300, 1200, 2400, 4800, 9600, 19200, 38400, 57600\n"
        "                         or 115200\n"
        "  --rs422                32 MP mode (RS-422, 38400 baud); --no-rs422 RS-232\n"
        "  --xmodem, --xonxoff    the DNC protocol\n"
        "  --loops N              run the DNC program N times in a row\n"
        "  --modal-start N        modal start at block N\n"
        "  --direct-start N       direct start at block N\n"
        "  --feed-option 0..3     0 G0-G3 as programmed, 1 G0 150 IPM,\n"
        "                         2 G0 150 IPM G1-G3 150 IPM, 3 G0 300 IPM G1-G3 75 IPM\n"
        "  --no-cnc-error-check   no error checking on the control's side\n"
        "  --prep TEXT            preparatory lines (--prep-file FILE reads them)\n"
        "  --finish TEXT          finish lines (--finish-file FILE reads them)\n"
        "  --no-embedded          do not expand embedded files (expanded only from\n"
        "                         the program's folder and the folders the settings\n"
        "                         file lists under \"Embedded Folders\")\n"
        "  --no-frame             no preparatory and finish line data\n"
        "  --allow-8bit           send and dnc over XON/XOFF: send a program that\n"
        "                         holds bytes above 127, XON, XOFF or CAN, which the\n"
        "                         7-bit line changes or takes as flow control\n"
        "                         (without it such a program is not sent; exit 2)\n"
        "  --plug                 loopback: test through a loop-back plug (always\n"
        "                         so in 32 MP mode)\n"
        "  --passes N             loopback: passes to run (1)\n"
        "  -o, --output FILE      receive: the file to write, replaced only once the\n"
        "                         upload has completed\n"
        "  --settings FILE        the settings file (the editor's NCOrvex.INI)\n"
        "  -q, --quiet            nothing but errors\n"
        "  -h, --help             this text\n"
        "  -V, --version          the version\n"
        "\n"
        "Ctrl+C cancels as the status window's Cancel does.\n"
        "\n"
        "Exit status: 0 done; 1 the control did not answer or cancelled; 2 bad\n"
        "arguments or input; 3 port or file error; 130 interrupted.\n");
}

} // namespace CliParse
