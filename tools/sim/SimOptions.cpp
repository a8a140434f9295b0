/*
 * Turns the command line into SimOptions, and turns the escapes of --reply and --noise into bytes.
 * parseSimOptions walks the arguments once. Flags set booleans, and takesValue decides between
 * "unknown option" and "needs a value". Options with one value go through the NumberOptions and
 * TextOptions tables via findOption, while those with special rules are handled inline. Every
 * number first passes toNumber, which rejects negatives, and then its entry's fits test.
 */
#include "SimOptions.h"

namespace
{

// Accepts only text that parses as a number of at least 0, so every fits test below already sees a
// non-negative value.
bool toNumber(const QString &text, double *value)
{
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok && *value >= 0;
}

// An option missing from this list is reported unknown even when a table or branch below handles
// it. A new option with a value must therefore be added here as well.
bool takesValue(const QString &option)
{
    static const QStringList withValue{"--device",
                                       "--capture",
                                       "--reply",
                                       "--baud",
                                       "--buffer",
                                       "--rate",
                                       "--idle",
                                       "--hold-xoff-at",
                                       "--cancel-after",
                                       "--nak-blocks",
                                       "--punch-dir",
                                       "--mute-after",
                                       "--plug-drop",
                                       "--nak-for",
                                       "--stop-reading-after",
                                       "--stop-reading-on",
                                       "--noise",
                                       "--flood"};
    return withValue.contains(option);
}

// The options that take one number (at least 0): what else it must be, and
// where it goes. "--baud needs a positive whole number" when it is not.
struct NumberOption {
    const char *name;
    // Receives the number already known to be at least 0, so it only adds wholeness or upper
    // bounds.
    bool (*fits)(double n);
    // Completes the error sentence after "<option> needs ".
    const char *needs;
    void (*store)(SimOptions &o, double n);
};

// For example, "--baud 9600.5" parses but fails n == int(n), giving "--baud needs a positive whole
// number". The --idle test rejects only 0, which with toNumber leaves positive values. The --rate
// test takes 0, meaning at once.
const NumberOption NumberOptions[] = {
    {"--baud", [](double n) { return n >= 1 && n == int(n); }, "a positive whole number",
     [](SimOptions &o, double n) { o.baud = int(n); }},
    {"--buffer", [](double n) { return n >= 4 && n == int(n); }, "a whole number of at least 4",
     [](SimOptions &o, double n) { o.bufferSize = int(n); }},
    {"--rate", [](double) { return true; }, "a number of bytes per second",
     [](SimOptions &o, double n) { o.rate = n; }},
    {"--idle", [](double n) { return n != 0; }, "a positive number of seconds",
     [](SimOptions &o, double n) { o.idleSeconds = n; }},
    {"--mute-after", [](double n) { return n == qint64(n); }, "a whole number of bytes",
     [](SimOptions &o, double n) { o.muteAfter = qint64(n); }},
    {"--stop-reading-after", [](double n) { return n == qint64(n); }, "a whole number of bytes",
     [](SimOptions &o, double n) { o.stopReadingAfter = qint64(n); }},
    {"--plug-drop", [](double n) { return n == int(n) && n <= 255; }, "a byte value 0 to 255",
     [](SimOptions &o, double n) { o.plugDrop = int(n); }},
    {"--cancel-after", [](double n) { return n >= 1 && n == qint64(n); }, "a positive whole number",
     [](SimOptions &o, double n) { o.cancelAfter = qint64(n); }},
    {"--nak-for", [](double n) { return n > 0; }, "a positive number of seconds",
     [](SimOptions &o, double n) { o.nakSeconds = n; }},
};

// The options that take a text, kept as given (the escapes of an answer read).
struct TextOption {
    const char *name;
    void (*store)(SimOptions &o, const QString &text);
};

// --reply stores even an empty text, which sets probeReply to an empty answer rather than leaving
// it unset.
const TextOption TextOptions[] = {
    {"--device", [](SimOptions &o, const QString &text) { o.device = text; }},
    {"--punch-dir", [](SimOptions &o, const QString &text) { o.punchDir = text; }},
    {"--capture", [](SimOptions &o, const QString &text) { o.capturePath = text; }},
    {"--reply", [](SimOptions &o, const QString &text) { o.probeReply = unescapeReply(text); }},
    {"--noise", [](SimOptions &o, const QString &text) { o.noise = unescapeReply(text); }},
};

// A linear search by exact name that returns the first match, or nullptr so that parsing falls
// through to the inline branches.
template <class Option, std::size_t N>
const Option *findOption(const Option (&table)[N], const QString &name)
{
    for (const Option &option : table)
        if (name == QLatin1String(option.name))
            return &option;
    return nullptr;
}

} // namespace

// Works on the Latin-1 bytes. A backslash followed by another byte starts an escape, and a
// backslash at the very end is kept as it is. An unknown escape yields its second byte, so "\\"
// gives one backslash and "\q" gives "q".
QByteArray unescapeReply(const QString &text)
{
    const QByteArray in = text.toLatin1();
    QByteArray out;
    for (int i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c != '\\' || i + 1 >= in.size()) {
            out += c;
            continue;
        }
        const char e = in.at(++i);
        switch (e) {
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'x': {
            // Takes up to two following bytes. With only one hex digit, as in a trailing "\x4",
            // the size check fails: "\x" is written literally and the digit is copied on the next
            // pass. On success i skips both digits.
            const QByteArray hex = in.mid(i + 1, 2);
            bool ok = false;
            const int v = hex.toInt(&ok, 16);
            if (ok && hex.size() == 2) {
                out += char(v);
                i += 2;
            } else {
                out += "\\x";
            }
            break;
        }
        default:
            out += e;
        }
    }
    return out;
}

QString simUsage()
{
    return QStringLiteral(
        "usage: orvex-sim [options]\n"
        "  --device PATH          use this serial device instead of a new pseudo-terminal\n"
        "  --baud N               the control's rate (19200)\n"
        "  --buffer N             the control's input buffer in bytes (256)\n"
        "  --rate N               bytes per second the control consumes (baud/10; 0: at once)\n"
        "  --idle SECONDS         a data stream without a byte for this long is over (3)\n"
        "  --capture FILE         write what the control stored to FILE\n"
        "  --plug                 loop-back plug: every byte comes back unchanged\n"
        "  --silent               echo nothing\n"
        "  --reply TEXT           answer the probe \"A\" with TEXT (\\r \\n \\t \\\\ \\xHH)\n"
        "  --hold-xoff-at N SECONDS  after N data bytes hold XOFF for SECONDS\n"
        "  --cancel-after N       DNC: CAN after N bytes, or in place of the answer to block N\n"
        "  --nak-blocks LIST      Xmodem: answer NAK once to these blocks (e.g. 3,7)\n"
        "  --nak-for SECONDS      Xmodem: answer NAK to every block for SECONDS from the first\n"
        "  --rs422                the RS-422 32 MP control: 38400 baud, binary frames\n"
        "  --punch-dir DIR        data of \"PU,\" n from DIR/n.txt (generated when absent)\n"
        "  --noise-before-ack     Xmodem: send a \"C\" before every ACK\n"
        "  --mute-after N         answer the first N bytes received, then nothing\n"
        "  --plug-drop V          the plug does not return bytes of value V (0 to 255)\n"
        "  --stop-reading-after N read N bytes of the line, then nothing more: the line\n"
        "                         fills and the program's output queue stays full\n"
        "  --stop-reading-on TEXT the same, right after the byte that made the control\n"
        "                         report a line starting with TEXT (e.g. \"mp32: download end\")\n"
        "  --noise TEXT           send TEXT before every Xmodem and 32 MP answer and every\n"
        "                         punched line (escapes as for --reply)\n"
        "  --flood V SECONDS      once an exchange starts, send byte V without pause for "
        "SECONDS\n");
}

// Later options override earlier ones, while --nak-blocks appends on each use. Help returns an
// empty optional with an empty error, which the caller takes as a request for the usage text.
std::optional<SimOptions> parseSimOptions(const QStringList &args, QString *error)
{
    SimOptions o;
    // Sets the error only when a pointer was given, and always returns an empty optional.
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return std::optional<SimOptions>();
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // Gives an empty string past the end, so branches needing two values check i + 2
        // themselves.
        auto value = [&](int ahead = 1) -> QString {
            return i + ahead < args.size() ? args.at(i + ahead) : QString();
        };
        // Only checks that some argument follows. "--device --plug" therefore takes "--plug" as
        // the path, whereas "--baud --plug" fails the number test.
        const bool hasValue = i + 1 < args.size();
        double n = 0;
        if (a == QLatin1String("--plug")) {
            o.plug = true;
        } else if (a == QLatin1String("--silent")) {
            o.silent = true;
        } else if (a == QLatin1String("--rs422")) {
            o.rs422 = true;
        } else if (a == QLatin1String("--noise-before-ack")) {
            o.noiseBeforeAck = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            return fail(QString());
        } else if (!takesValue(a)) {
            return fail(QStringLiteral("unknown option: %1").arg(a));
        } else if (!hasValue) {
            return fail(QStringLiteral("%1 needs a value").arg(a));
        } else if (const NumberOption *number = findOption(NumberOptions, a)) {
            if (!toNumber(value(), &n) || !number->fits(n))
                return fail(QStringLiteral("%1 needs %2").arg(a, QLatin1String(number->needs)));
            number->store(o, n);
            // Skips the consumed value; the loop's own increment then moves past it.
            ++i;
        } else if (const TextOption *text = findOption(TextOptions, a)) {
            text->store(o, value());
            ++i;
        } else if (a == QLatin1String("--stop-reading-on")) {
            // An empty text would leave stopReadingOn empty, and stopsReading() treats that as
            // reading on, so it is refused.
            if (value().isEmpty())
                return fail(QStringLiteral("--stop-reading-on needs the start of a report line"));
            o.stopReadingOn = value();
            ++i;
        } else if (a == QLatin1String("--flood")) {
            double secs = 0;
            // Both the byte and the seconds must follow. For "--flood 255 2", floodByte becomes
            // 255 and floodSeconds 2, and i moves past both values.
            if (i + 2 >= args.size() || !toNumber(value(), &n) || n != int(n) || n > 255 ||
                !toNumber(value(2), &secs) || secs <= 0)
                return fail(QStringLiteral("--flood needs a byte value 0 to 255 and seconds"));
            o.floodByte = int(n);
            o.floodSeconds = secs;
            i += 2;
        } else if (a == QLatin1String("--hold-xoff-at")) {
            double secs = 0;
            // Unlike --flood, the seconds may be 0 here, since only toNumber checks them.
            if (i + 2 >= args.size() || !toNumber(value(), &n) || n != qint64(n) ||
                !toNumber(value(2), &secs))
                return fail(QStringLiteral("--hold-xoff-at needs a byte count and seconds"));
            o.holdXoffAt = qint64(n);
            o.holdSeconds = secs;
            i += 2;
        } else if (a == QLatin1String("--nak-blocks")) {
            // Each comma-separated item is trimmed and must be a whole number of at least 1. "3,7"
            // appends 3 and 7, duplicates are kept, and "3,,7" fails on the empty item.
            for (const QString &item : value().split(QLatin1Char(','))) {
                if (!toNumber(item.trimmed(), &n) || n < 1 || n != qint64(n))
                    return fail(QStringLiteral("--nak-blocks needs block counts like 3,7"));
                o.nakBlocks << qint64(n);
            }
            ++i;
        }
    }
    // The 32 MP line runs at one fixed rate.
    if (o.rs422)
        o.baud = 38400;
    // This runs after the loop, so --rs422 overrides any --baud wherever it stands.
    return o;
}
