#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

struct DncChoices;
struct LinkOptions;

// The command line of ncorvex-link, parsed but not yet applied. Every option
// left out keeps what the settings file holds.
struct CliArguments {
    enum class Command {
        Help,
        Version,
        Send,
        Dnc,
        Receive,
        Loopback,
        Autodetect,
        Prepare,
        Toolpath,
        Log
    };

    Command command = Command::Help;
    QString file;        // send, dnc, prepare, toolpath
    qint16 puOption = 1; // receive: 1 tools to 5 surveys
    QString output;      // receive: -o
    QString settingsPath;

    std::optional<QString> port;
    std::optional<QString> baud;
    std::optional<bool> rs422;
    std::optional<qint16> protocol; // 0 Xon/Xoff, 1 Xmodem
    std::optional<qint32> loops;
    std::optional<QString> modalStart;
    std::optional<QString> directStart;
    std::optional<qint16> feedOption;
    bool noCncErrorCheck = false;
    std::optional<QString> prep;   // CR LF between lines
    std::optional<QString> finish; // CR LF between lines
    bool noEmbedded = false;
    bool noFrame = false;
    bool allow8Bit = false; // send, dnc: bytes a 7-bit line cannot carry go without a stop
    bool plug = false;
    qint32 passes = 1;
    bool quiet = false;
    // toolpath
    bool json = false;   // --format json
    bool strict = false; // exit 2 when the program has diagnostics
    bool lathe = false;  // --lathe: X as a diameter whatever the program
    bool mill = false;   // --mill: never a lathe
    // log
    QString since;        // --since DATE: records that ended then or later
    bool logJson = false; // --json: the records as stored
};

namespace CliParse
{
// False with one line naming the bad argument in *error. --prep-file and
// --finish-file are read here, so that a missing file is named at once.
bool parse(const QStringList &arguments, CliArguments *out, QString *error);

// The command line over the stored choices. False with one line in *error
// when the two cannot go together (a rate the 32 MP mode does not run at).
bool apply(const CliArguments &arguments, LinkOptions &options, DncChoices &dnc, QString *error);

// The moment --since names: a day (its start, local time) or a time, with
// or without an offset (local time without one); invalid when neither.
QDateTime sinceDate(const QString &text);

// What receive's WHAT names: 1 to 5, or 0 for a word it does not know.
qint16 uploadOption(const QString &what);

QString helpText();
QString versionText();
} // namespace CliParse
