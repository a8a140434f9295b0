/*
 * Models a serial machine control as a state machine over modes: typed commands, a tape load
 * closed by a final line, a DNC stream under XON/XOFF, an XMODEM stream, a punch-out, and an MP32
 * exchange handled by m_mp32. Every entry point (receive, advance, pull, lineClosed, finish) runs
 * through step(), which first drains the modelled buffer up to the given time and then gathers
 * answer bytes, events and a stored-changed flag into one Output. Commands switch the mode; the
 * end of a tape or stream moves its bytes to m_stored and returns to command or MP32 mode.
 * nextWakeup() tells the caller when advance() is next needed for timed effects.
 */
#include "ControlCore.h"

#include "PunchData.h"

#include <algorithm>

namespace
{

// The text that closes a tape; endTape() cuts it off before the program is stored.
const QByteArray TapeEnd = QByteArrayLiteral("BYE\r\n");
// A line longer than any command is noise; keeping all of it would only cost memory.
constexpr int MaxCommandLine = 1024;
constexpr int XmodemData = 128;
// A block is the start byte, the block number, its complement, the data and a one-byte checksum,
// as judgeBlock() reads it.
constexpr int XmodemBlock = XmodemData + 4;
// A block that stops short for longer than this is refused.
constexpr double ShortBlockSeconds = 1.0;
// After a block that did not start with SOH the rest of what comes is
// discarded until the line has been quiet this long; then NAK.
constexpr double PurgeQuietSeconds = 0.2;

// True only for a non-empty run of ASCII digits; signs, spaces and an empty field fail.
bool isWholeNumber(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Spaces around each field are dropped, so " DNC , 5,0 ,1" becomes "DNC,5,0,1"; spaces inside a
// field stay.
QByteArray normaliseCommand(const QByteArray &line)
{
    QList<QByteArray> fields = line.split(',');
    for (QByteArray &f : fields)
        f = f.trimmed();
    return fields.join(',');
}

} // namespace

ControlCore::ControlCore(const SimOptions &options)
    : m_options(options), m_rate(options.effectiveRate()), m_mp32(options.punchDir)
{
    // With rs422 the control begins in MP32 mode and returns there after each stream.
    if (options.rs422)
        m_mode = Mode::Mp32;
}

// Escapes keep each event on one line: CR, LF and backslash become two-character escapes, and
// other bytes outside printable ASCII become \x with two hex digits, so byte 7 reads "\x07".
QString ControlCore::printable(const QByteArray &bytes)
{
    QString s;
    for (char c : bytes) {
        const uchar u = uchar(c);
        if (u == '\r')
            s += QLatin1String("\\r");
        else if (u == '\n')
            s += QLatin1String("\\n");
        else if (u == '\\')
            s += QLatin1String("\\\\");
        else if (u >= 32 && u < 127)
            s += QLatin1Char(c);
        else
            s += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return s;
}

QString ControlCore::bufferText() const
{
    // The fill is shown as a whole number over the buffer size, e.g. "192/256".
    return QStringLiteral("%1/%2").arg(qint64(m_fill)).arg(m_options.bufferSize);
}

void ControlCore::sendXoff(const QString &why)
{
    m_xoff = true;
    ++m_stats.xoffs;
    // m_out points at the Output of a running step(), so this and the other answer helpers may
    // only run inside one.
    m_out->answer += Xoff;
    event(QStringLiteral("xoff: byte=%1 buffer=%2%3").arg(m_streamBytes).arg(bufferText(), why));
}

void ControlCore::sendXon(const QString &why)
{
    m_xoff = false;
    ++m_stats.xons;
    m_out->answer += Xon;
    // The wait for the program's next byte starts now.
    m_lastByteTime = std::max(m_lastByteTime, m_lastTime);
    event(QStringLiteral("xon: byte=%1 buffer=%2%3").arg(m_streamBytes).arg(bufferText(), why));
}

void ControlCore::drain(double now)
{
    // A negative last time takes the current one, so that step drains nothing.
    if (m_lastTime < 0)
        m_lastTime = now;
    const double dt = now - m_lastTime;
    m_lastTime = std::max(m_lastTime, now);
    if (dt > 0) {
        // The buffer empties at the rate; from the moment it is empty until the
        // next byte the control waits for the program: that is starvation.
        const bool counting = m_mode != Mode::Command && m_streamStarted;
        double emptyFor = dt;
        if (m_rate > 0) {
            // Example: fill 100 bytes, rate 1000 bytes/s, dt 0.3 s: the buffer lasts 0.1 s, so it
            // stood empty for 0.2 s and ends at 0. Without a rate the buffer is always empty and
            // the whole interval counts.
            emptyFor = std::max(0.0, dt - m_fill / m_rate);
            m_fill = std::max(0.0, m_fill - m_rate * dt);
        } else {
            m_fill = 0;
        }
        if (counting) {
            m_streamStarved += emptyFor;
            m_stats.starvedSeconds += emptyFor;
        }
        // Once the fill is back within the buffer, the next overrun is reported again.
        if (m_fill <= m_options.bufferSize)
            m_overrunReported = false;
    }

    if (m_holdUntil >= 0 && now >= m_holdUntil) {
        m_holdUntil = -1;
        if (m_xoff && m_fill < m_options.bufferSize / 4.0)
            sendXon(QStringLiteral(" hold over"));
        // Otherwise the buffer model sends XON once it falls below a quarter.
    }
    // XON below a quarter and XOFF above three quarters leave a gap, so the two do not alternate
    // on every byte.
    if (m_xoff && m_holdUntil < 0 && m_fill < m_options.bufferSize / 4.0)
        sendXon(QString());
    // An ACK held back for lack of room goes out as soon as the drained buffer can take one more
    // block.
    if (m_ackPending && ackFits())
        sendAck();
}

double ControlCore::nextWakeup() const
{
    double next = -1;
    if (m_holdUntil >= 0)
        next = m_holdUntil;
    // Example: buffer 256, fill 100, rate 1000: a quarter is 64, so the wakeup lies 36 ms after
    // the last time plus half a millisecond, which puts the fill strictly below the quarter when
    // drain() runs.
    if (m_xoff && m_holdUntil < 0 && m_rate > 0) {
        // Just past the moment the fill crosses a quarter.
        const double above = m_fill - m_options.bufferSize / 4.0;
        const double at = m_lastTime + std::max(0.0, above) / m_rate + 0.0005;
        next = next < 0 ? at : std::min(next, at);
    }
    auto due = [&next](double at) { next = next < 0 ? at : std::min(next, at); };
    // A held ACK likewise wakes the caller when the fill has fallen to the buffer size less one
    // block.
    if (m_ackPending && m_rate > 0) {
        const double above = m_fill - (m_options.bufferSize - XmodemData);
        due(m_lastTime + std::max(0.0, above) / m_rate + 0.0005);
    }
    // A paced punch-out goes out in small steps.
    if (m_mode == Mode::Punch && m_rate > 0)
        due(m_lastTime + 0.01);
    // Stream timers count from the last byte and match checkIdle() and advance(): idle only while
    // the control holds nothing back, then either the purge quiet time or the short-block limit.
    if (m_mode == Mode::Dnc || m_mode == Mode::Xmodem) {
        if (!m_xoff && !m_ackPending)
            due(m_lastByteTime + m_options.idleSeconds);
        if (m_purging)
            due(m_lastByteTime + PurgeQuietSeconds);
        else if (!m_block.isEmpty())
            due(m_lastByteTime + ShortBlockSeconds + 0.0005);
    }
    // Negative when nothing timed is due.
    return next;
}

template <class Step> ControlCore::Output ControlCore::step(double now, Step &&body)
{
    Output out;
    // Cleared after the body so no helper can write into an Output that has already been returned.
    m_out = &out;
    drain(now);
    body(out);
    m_out = nullptr;
    return out;
}

ControlCore::Output ControlCore::receive(const QByteArray &bytes, double now, int lineBaud)
{
    return step(now, [&](Output &out) {
        if (m_options.plug) {
            // A plug has no buffer, no speed and no commands.
            for (char c : bytes)
                if (!muteNext() && uchar(c) != m_options.plugDrop)
                    out.answer += c;
            m_stats.plugBytes += bytes.size();
            return;
        }
        // An idle stream is ended before the new bytes are read, so they are taken as commands
        // instead of joining the old stream.
        checkIdle(now);
        for (char c : bytes) {
            // The mode is checked per byte because a byte can change it: the CR after "TA,1" turns
            // the rest of the same chunk into tape data.
            if (m_mode == Mode::Command)
                commandByte(c, lineBaud);
            else if (m_mode == Mode::Mp32)
                mp32Byte(c, lineBaud);
            else if (m_mode == Mode::Punch)
                continue; // the control is talking, not listening
            else if (m_mode == Mode::Xmodem)
                xmodemByte(c, now);
            else
                dataByte(c, now);
        }
    });
}

ControlCore::Output ControlCore::advance(double now)
{
    return step(now, [&](Output &) {
        checkIdle(now);
        if (m_mode == Mode::Xmodem && !m_aborted) {
            // Once the line has been quiet for the purge time after a bad start byte, the block is
            // refused with NAK.
            if (m_purging && now - m_lastByteTime >= PurgeQuietSeconds) {
                m_purging = false;
                refuseBlock(QStringLiteral("no SOH"));
            } else if (!m_purging && !m_block.isEmpty() &&
                       now - m_lastByteTime > ShortBlockSeconds) {
                refuseBlock(QStringLiteral("short bytes=%1").arg(m_block.size()));
            }
        }
    });
}

ControlCore::Output ControlCore::lineClosed(double now)
{
    return step(now, [&](Output &) {
        // Without modem lines the control cannot see a closed port, so a tape in
        // progress stays open: the next bytes still belong to it.
        if (m_mode == Mode::Tape)
            event(QStringLiteral("tape waiting: bytes=%1").arg(m_streamBytes));
        // A DNC stream ends when the program lets go of the line.
        if (m_mode == Mode::Dnc || m_mode == Mode::Xmodem)
            endStream(QStringLiteral("closed"));
        if (m_mode == Mode::Punch) {
            event(QStringLiteral("punch stopped: bytes=%1 of %2")
                      .arg(m_punchSent)
                      .arg(m_punch.size()));
            m_punch.clear();
            m_mode = Mode::Command;
        }
        if (m_mode == Mode::Mp32) {
            Mp32Control::Out o;
            // Resetting the MP32 exchange yields events of its own, which are passed on.
            m_mp32.reset(o);
            m_out->events << o.events;
        }
    });
}

ControlCore::Output ControlCore::finish(double now)
{
    return step(now, [&](Output &out) {
        if (m_mode == Mode::Tape) {
            event(QStringLiteral("tape unfinished: bytes=%1 percent=%2 starved=%3")
                      .arg(m_stream.size())
                      .arg(m_stream.count('%'))
                      .arg(m_streamStarved, 0, 'f', 3));
            out.storedChanged = !m_stream.isEmpty();
        }
        if (m_mode == Mode::Dnc || m_mode == Mode::Xmodem)
            endStream(QStringLiteral("stopped"));
        // Totals over the whole run, with starved seconds to three decimals.
        event(QStringLiteral("summary: commands=%1 tapes=%2 bytes=%3 xoff=%4 xon=%5 overrun=%6 "
                             "starved=%7 plug=%8 dnc=%9 dncbytes=%10 blocks=%11 naks=%12")
                  .arg(m_stats.commands)
                  .arg(m_stats.tapes)
                  .arg(m_stats.tapeBytes)
                  .arg(m_stats.xoffs)
                  .arg(m_stats.xons)
                  .arg(m_stats.overrunBytes)
                  .arg(m_stats.starvedSeconds, 0, 'f', 3)
                  .arg(m_stats.plugBytes)
                  .arg(m_stats.dncs)
                  .arg(m_stats.dncBytes)
                  .arg(m_stats.blocks)
                  .arg(m_stats.naks));
    });
}

bool ControlCore::muteNext()
{
    // The counter advances only while muting is set; with muteAfter 2, bytes 1 and 2 pass and byte
    // 3 is the first muted one, the only one that logs the mute.
    if (m_options.muteAfter < 0 || ++m_heard <= m_options.muteAfter)
        return false;
    if (m_heard == m_options.muteAfter + 1)
        event(QStringLiteral("mute: byte=%1").arg(m_heard));
    return true;
}

void ControlCore::commandByte(char c, int lineBaud)
{
    const bool silent = muteNext() || m_options.silent;
    // A lineBaud of 0 or less means the line rate is unknown and is taken as matching.
    if (lineBaud > 0 && lineBaud != m_options.baud) {
        // At another rate every character arrives garbled: nothing is
        // understood, and what goes back is garbage too.
        if (m_reportedWrongBaud != lineBaud) {
            m_reportedWrongBaud = lineBaud;
            event(
                QStringLiteral("wrong baud: line=%1 control=%2").arg(lineBaud).arg(m_options.baud));
        }
        if (!silent)
            m_out->answer += Garbage;
        return;
    }
    m_reportedWrongBaud = 0;

    // Each byte is echoed, except that an "A" opening an empty line is answered with the probe
    // reply instead.
    if (!silent) {
        if (c == 'A' && m_line.isEmpty() && m_options.probeReply)
            m_out->answer += *m_options.probeReply;
        else
            m_out->answer += c;
    }
    switch (c) {
    case '@':
        m_line.clear();
        break;
    case '\r':
        endCommandLine();
        break;
    case '\n':
        break;
    default:
        // Bytes past the limit are dropped, but the line still ends at the next CR.
        if (m_line.size() < MaxCommandLine)
            m_line += c;
    }
}

void ControlCore::endCommandLine()
{
    const QByteArray command = normaliseCommand(m_line);
    m_line.clear();
    // A bare CR ends nothing and is not counted as a command.
    if (command.isEmpty())
        return;
    if (command == "TA,1") {
        ++m_stats.commands;
        event(QStringLiteral("command: TA,1"));
        m_mode = Mode::Tape;
        m_stream.clear();
        m_streamBytes = 0;
        m_streamStarted = false;
        m_streamStarved = 0;
        m_holdDone = false;
        // The LF that usually follows the command's CR must not become the first byte of the tape.
        m_swallowLf = true;
    } else if (startPunch(command)) {
        ++m_stats.commands;
    } else if (command == "BYE") {
        ++m_stats.commands;
        event(QStringLiteral("command: BYE"));
    } else if (startDnc(command)) {
        ++m_stats.commands;
    } else {
        event(QStringLiteral("ignored: %1").arg(printable(command)));
    }
}

void ControlCore::dataByte(char c, double now)
{
    // Only an LF right after the command is swallowed; any other first byte is kept.
    if (m_swallowLf) {
        m_swallowLf = false;
        if (c == '\n')
            return;
    }
    if (m_mode == Mode::Dnc) {
        m_lastByteTime = now;
        // After a cancel, arriving bytes still push back the idle end but are not stored.
        if (m_aborted)
            return;
    }
    ++m_streamBytes;
    m_streamStarted = true;
    m_stream += c;

    if (m_rate > 0) {
        m_fill += 1;
        // Bytes beyond the buffer still enter the stream; each counts as an overrun byte, but only
        // the first of a run is logged.
        if (m_fill > m_options.bufferSize) {
            ++m_stats.overrunBytes;
            if (!m_overrunReported) {
                m_overrunReported = true;
                event(QStringLiteral("overrun: byte=%1 buffer=%2")
                          .arg(m_streamBytes)
                          .arg(bufferText()));
            }
        }
        // XOFF goes once the fill passes three quarters, e.g. 192 of 256.
        if (!m_xoff && m_fill > m_options.bufferSize * 3.0 / 4.0)
            sendXoff(QString());
    }
    // A configured hold forces XOFF once per stream at byte holdXoffAt for holdSeconds; if XOFF is
    // already in force only the hold is logged.
    if (!m_holdDone && m_options.holdXoffAt >= 0 && m_streamBytes >= m_options.holdXoffAt) {
        m_holdDone = true;
        m_holdUntil = now + m_options.holdSeconds;
        const QString why = QStringLiteral(" hold=%1").arg(m_options.holdSeconds, 0, 'f', 3);
        if (m_xoff)
            event(QStringLiteral("hold: byte=%1%2").arg(m_streamBytes).arg(why));
        else
            sendXoff(why);
    }

    // Checked at each LF: the tape ends when the received bytes end with the closing text.
    if (m_mode == Mode::Tape && c == '\n' && m_stream.endsWith(TapeEnd))
        endTape();
    else if (m_mode == Mode::Dnc) {
        // The starvation up to this byte is kept so endStream() can drop the time the buffer stood
        // empty after the final byte.
        m_starvedAtLastByte = m_streamStarved;
        if (m_options.cancelAfter >= 0 && m_streamBytes >= m_options.cancelAfter)
            abortStream(QStringLiteral("byte=%1").arg(m_streamBytes));
    }
}

void ControlCore::endTape()
{
    m_stream.chop(TapeEnd.size());
    ++m_stats.commands;
    ++m_stats.tapes;
    m_stats.tapeBytes += m_stream.size();
    event(QStringLiteral("command: BYE"));
    event(QStringLiteral("tape end: bytes=%1 percent=%2 starved=%3")
              .arg(m_stream.size())
              .arg(m_stream.count('%'))
              .arg(m_streamStarved, 0, 'f', 3));
    m_stored += m_stream;
    m_stream.clear();
    m_streamStarted = false;
    m_mode = Mode::Command;
    m_out->storedChanged = true;
}

bool ControlCore::startDnc(const QByteArray &command)
{
    const QList<QByteArray> f = command.split(',');
    // Exactly four fields: DNC or DNCX, a whole number, 0 or 1, and one digit from 0 to 3;
    // "DNCX,9600,1,2" starts an XMODEM stream.
    if (f.size() != 4 || (f[0] != "DNC" && f[0] != "DNCX"))
        return false;
    if (!isWholeNumber(f[1]) || (f[2] != "0" && f[2] != "1") || f[3].size() != 1 || f[3][0] < '0' ||
        f[3][0] > '3')
        return false;
    const bool xmodem = f[0] == "DNCX";
    event(QStringLiteral("command: %1 sb=%2 ec=%3 fo=%4")
              .arg(printable(command), QString::fromLatin1(f[1]), QString::fromLatin1(f[2]),
                   QString::fromLatin1(f[3])));
    beginStream(xmodem);
    return true;
}

void ControlCore::beginStream(bool xmodem)
{
    m_mode = xmodem ? Mode::Xmodem : Mode::Dnc;
    m_stream.clear();
    m_streamBytes = 0;
    m_streamStarted = false;
    m_streamStarved = 0;
    m_starvedAtLastByte = 0;
    m_holdDone = false;
    m_swallowLf = true;
    m_aborted = false;
    m_nakUntil = -1;
    // Idle counts from the command: a program that never sends is done too.
    m_lastByteTime = m_lastTime;
    // Each run numbers its blocks from 1; the passes of one run go on
    // numbering, wrapping after 255.
    m_expected = 1;
    m_accepted = 0;
    m_block.clear();
    m_purging = false;
    m_ackPending = false;
    m_nakDone.clear();
}

bool ControlCore::startPunch(const QByteArray &command)
{
    // Only "PU," followed by one digit from 1 to 5 is a punch command.
    if (command.size() != 4 || !command.startsWith("PU,") || command[3] < '1' || command[3] > '5')
        return false;
    const int n = command[3] - '0';
    const QList<QByteArray> lines = punchLines(m_options.punchDir, n);
    m_punch = punchText(lines);
    if (!m_options.noise.isEmpty())
        m_punch.replace("\n\r", "\n\r" + m_options.noise);
    m_punchSent = 0;
    // A paced punch counts its allowance from the command's time.
    m_punchStart = m_lastTime;
    m_mode = Mode::Punch;
    event(QStringLiteral("command: PU,%1 lines=%2 bytes=%3")
              .arg(n)
              .arg(lines.size())
              .arg(m_punch.size()));
    return true;
}

ControlCore::Output ControlCore::pull(double now, qint64 room)
{
    return step(now, [&](Output &out) {
        if (m_mode == Mode::Punch) {
            // Example: rate 1000 bytes/s, 0.05 s after the command with 30 bytes sent, at most 20
            // more go, and never more than room or what is left.
            qint64 take = qMin(room, qint64(m_punch.size()) - m_punchSent);
            if (m_rate > 0)
                take = qMin(take, qint64((now - m_punchStart) * m_rate) - m_punchSent);
            if (take > 0) {
                out.answer = m_punch.mid(m_punchSent, take);
                m_punchSent += take;
            }
            // Once the last byte is handed out the punch is over and commands are read again.
            if (m_punchSent == m_punch.size()) {
                event(QStringLiteral("punch end: bytes=%1").arg(m_punchSent));
                m_punch.clear();
                m_mode = Mode::Command;
            }
        }
    });
}

void ControlCore::mp32Byte(char c, int lineBaud)
{
    if (lineBaud > 0 && lineBaud != m_options.baud) {
        if (m_reportedWrongBaud != lineBaud) {
            m_reportedWrongBaud = lineBaud;
            event(
                QStringLiteral("wrong baud: line=%1 control=%2").arg(lineBaud).arg(m_options.baud));
        }
        if (!m_options.silent)
            m_out->answer += Garbage;
        return;
    }
    m_reportedWrongBaud = 0;
    // A control that is switched off takes part in no exchange at all.
    if (m_options.silent)
        return;
    Mp32Control::Out o;
    m_mp32.byte(c, o);
    if (!o.answer.isEmpty())
        m_out->answer += m_options.noise;
    m_out->answer += o.answer;
    m_out->events << o.events;
    if (o.storedChanged) {
        m_stored += m_mp32.takeStored();
        m_out->storedChanged = true;
    }
    // MP32 can hand over to an XMODEM stream; endStream() returns to MP32 mode afterwards because
    // rs422 is set.
    if (o.startXmodem)
        beginStream(true);
}

void ControlCore::checkIdle(double now)
{
    // While the control itself holds the program back (XOFF, or an ACK
    // waiting for room) the silence is its own doing, not the end.
    if ((m_mode == Mode::Dnc || m_mode == Mode::Xmodem) && !m_xoff && !m_ackPending &&
        now - m_lastByteTime >= m_options.idleSeconds)
        endStream(QStringLiteral("idle"));
}

void ControlCore::endStream(const QString &reason)
{
    // Once the last byte is in, the sender is done: the time the buffer then
    // sits empty is not time the control waited for it.
    const double trailing = m_streamStarved - m_starvedAtLastByte;
    m_streamStarved -= trailing;
    m_stats.starvedSeconds -= trailing;
    ++m_stats.dncs;
    m_stats.dncBytes += m_stream.size();
    const bool xmodem = m_mode == Mode::Xmodem;
    event(QStringLiteral("dnc end: protocol=%1 blocks=%2 bytes=%3 percent=%4 starved=%5 reason=%6")
              .arg(xmodem ? QStringLiteral("xmodem") : QStringLiteral("xon/xoff"))
              .arg(m_accepted)
              .arg(m_stream.size())
              .arg(m_stream.count('%'))
              .arg(m_streamStarved, 0, 'f', 3)
              .arg(reason));
    m_stored += m_stream;
    m_stream.clear();
    m_streamStarted = false;
    m_mode = m_options.rs422 ? Mode::Mp32 : Mode::Command;
    m_out->storedChanged = true;
    m_block.clear();
    m_purging = false;
    m_ackPending = false;
    m_aborted = false;
    m_swallowLf = false;
    // The next command or stream must not start under an XOFF or a hold left over from this one.
    m_xoff = false;
    m_holdUntil = -1;
}

void ControlCore::abortStream(const QString &where)
{
    m_aborted = true;
    m_ackPending = false;
    // The stream keeps its mode after a cancel and ignores further bytes until idle, close or
    // finish ends it.
    m_out->answer += Can;
    event(QStringLiteral("cancel: %1").arg(where));
}

void ControlCore::xmodemByte(char c, double now)
{
    if (m_swallowLf) {
        m_swallowLf = false;
        if (c == '\n')
            return;
    }
    m_lastByteTime = now;
    if (m_aborted || m_purging)
        return;
    // A block must begin with the start byte; otherwise everything is discarded until the line
    // falls quiet, then refused.
    if (m_block.isEmpty() && c != Soh) {
        m_purging = true;
        return;
    }
    m_block += c;
    if (m_block.size() == XmodemBlock)
        judgeBlock(now);
}

bool ControlCore::ackFits() const
{
    // An ACK needs room for one more full block in the buffer; without a rate it always fits.
    return m_rate <= 0 || m_fill <= std::max(0, m_options.bufferSize - XmodemData);
}

void ControlCore::sendAck()
{
    m_ackPending = false;
    m_lastByteTime = std::max(m_lastByteTime, m_lastTime);
    if (m_options.noiseBeforeAck)
        m_out->answer += 'C';
    m_out->answer += m_options.noise;
    m_out->answer += Ack;
}

void ControlCore::refuseBlock(const QString &what)
{
    ++m_stats.naks;
    event(QStringLiteral("xmodem: block=%1 refused %2").arg(m_accepted + 1).arg(what));
    m_block.clear();
    m_purging = false;
    m_out->answer += m_options.noise;
    m_out->answer += Nak;
}

void ControlCore::judgeBlock(double now)
{
    // Index 0 is the start byte checked in xmodemByte(), 1 the number, 2 the complement and the
    // last byte the checksum.
    const quint8 number = quint8(m_block.at(1));
    const quint8 complement = quint8(m_block.at(2));
    const quint8 sum = quint8(m_block.at(XmodemBlock - 1));
    const QByteArray data = m_block.mid(3, XmodemData);
    m_block.clear();
    quint8 computed = 0;
    // The checksum is the sum of the data bytes modulo 256.
    for (char c : data)
        computed = quint8(computed + quint8(c));
    const qint64 ordinal = m_accepted + 1;
    const QString head = QStringLiteral("xmodem: block=%1 number=%2 complement=%3 checksum=%4")
                             .arg(ordinal)
                             .arg(number)
                             .arg(complement)
                             .arg(sum);

    QString fault;
    // Number and complement must add to 255 in 8 bits, e.g. block 3 with complement 252.
    if (quint8(number + complement) != 255)
        fault = QStringLiteral("complement");
    else if (sum != computed)
        fault = QStringLiteral("checksum");
    else if (m_accepted > 0 && number == quint8(m_expected - 1)) {
        // Our ACK was lost: the program sends the last block again.
        event(head + QStringLiteral(" repeated"));
        sendAck();
        return;
    } else if (number != m_expected)
        fault = QStringLiteral("number");
    else if (m_options.nakSeconds > 0 &&
             now < (m_nakUntil < 0 ? (m_nakUntil = now + m_options.nakSeconds) : m_nakUntil))
        fault = QStringLiteral("noise");
    else if (m_options.nakBlocks.contains(ordinal) && !m_nakDone.contains(ordinal)) {
        m_nakDone << ordinal;
        fault = QStringLiteral("asked");
    }
    if (!fault.isEmpty()) {
        ++m_stats.naks;
        event(head + QStringLiteral(" refused ") + fault);
        m_out->answer += m_options.noise;
        m_out->answer += Nak;
        return;
    }
    // Here cancelAfter counts accepted blocks, whereas in a DNC stream it counts bytes.
    if (m_options.cancelAfter == ordinal) {
        event(head + QStringLiteral(" cancelled"));
        abortStream(QStringLiteral("block=%1").arg(ordinal));
        return;
    }

    m_stream += data;
    m_streamBytes += XmodemData;
    m_streamStarted = true;
    ++m_accepted;
    ++m_stats.blocks;
    // Block numbers wrap within 8 bits: after 255 comes 0.
    m_expected = quint8(m_expected + 1);
    if (m_rate > 0)
        m_fill += XmodemData;
    // As in dataByte(), starvation after this point no longer counts once the stream ends.
    m_starvedAtLastByte = m_streamStarved;
    event(head + QStringLiteral(" accepted"));
    // The control takes the next block only when its buffer has room for it.
    if (ackFits())
        sendAck();
    else
        m_ackPending = true;
}
