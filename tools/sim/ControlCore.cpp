#include "ControlCore.h"

#include <algorithm>

namespace
{

const QByteArray TapeEnd = QByteArrayLiteral("BYE\r\n");
// A line longer than any command is noise; keeping all of it would only cost memory.
constexpr int MaxCommandLine = 1024;

QByteArray normaliseCommand(const QByteArray &line)
{
    QList<QByteArray> fields = line.split(',');
    for (QByteArray &f : fields)
        f = f.trimmed();
    return fields.join(',');
}

} // namespace

ControlCore::ControlCore(const SimOptions &options)
    : m_options(options), m_rate(options.effectiveRate())
{
}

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
    return QStringLiteral("%1/%2").arg(qint64(m_fill)).arg(m_options.bufferSize);
}

void ControlCore::sendXoff(const QString &why)
{
    m_xoff = true;
    ++m_stats.xoffs;
    m_out->answer += Xoff;
    event(QStringLiteral("xoff: byte=%1 buffer=%2%3").arg(m_streamBytes).arg(bufferText(), why));
}

void ControlCore::sendXon(const QString &why)
{
    m_xoff = false;
    ++m_stats.xons;
    m_out->answer += Xon;
    event(QStringLiteral("xon: byte=%1 buffer=%2%3").arg(m_streamBytes).arg(bufferText(), why));
}

void ControlCore::drain(double now)
{
    if (m_lastTime < 0)
        m_lastTime = now;
    const double dt = now - m_lastTime;
    m_lastTime = std::max(m_lastTime, now);
    if (dt > 0) {
        // The buffer empties at the rate; from the moment it is empty until the
        // next byte the control waits for the program: that is starvation.
        const bool counting = m_mode == Mode::Tape && m_streamStarted;
        double emptyFor = dt;
        if (m_rate > 0) {
            emptyFor = std::max(0.0, dt - m_fill / m_rate);
            m_fill = std::max(0.0, m_fill - m_rate * dt);
        } else {
            m_fill = 0;
        }
        if (counting) {
            m_streamStarved += emptyFor;
            m_stats.starvedSeconds += emptyFor;
        }
        if (m_fill <= m_options.bufferSize)
            m_overrunReported = false;
    }

    if (m_holdUntil >= 0 && now >= m_holdUntil) {
        m_holdUntil = -1;
        if (m_xoff && m_fill < m_options.bufferSize / 4.0)
            sendXon(QStringLiteral(" hold over"));
        // Otherwise the buffer model sends XON once it falls below a quarter.
    }
    if (m_xoff && m_holdUntil < 0 && m_fill < m_options.bufferSize / 4.0)
        sendXon(QString());
}

double ControlCore::nextWakeup() const
{
    double next = -1;
    if (m_holdUntil >= 0)
        next = m_holdUntil;
    if (m_xoff && m_holdUntil < 0 && m_rate > 0) {
        // Just past the moment the fill crosses a quarter.
        const double above = m_fill - m_options.bufferSize / 4.0;
        const double at = m_lastTime + std::max(0.0, above) / m_rate + 0.0005;
        next = next < 0 ? at : std::min(next, at);
    }
    return next;
}

ControlCore::Output ControlCore::receive(const QByteArray &bytes, double now, int lineBaud)
{
    Output out;
    m_out = &out;
    drain(now);
    if (m_options.plug) {
        // A plug has no buffer, no speed and no commands.
        out.answer = bytes;
        m_stats.plugBytes += bytes.size();
        m_out = nullptr;
        return out;
    }
    for (char c : bytes) {
        if (m_mode == Mode::Command)
            commandByte(c, lineBaud);
        else
            dataByte(c, now);
    }
    m_out = nullptr;
    return out;
}

ControlCore::Output ControlCore::advance(double now)
{
    Output out;
    m_out = &out;
    drain(now);
    m_out = nullptr;
    return out;
}

ControlCore::Output ControlCore::lineClosed(double now)
{
    Output out;
    m_out = &out;
    drain(now);
    // Without modem lines the control cannot see a closed port, so a tape in
    // progress stays open: the next bytes still belong to it.
    if (m_mode == Mode::Tape)
        event(QStringLiteral("tape waiting: bytes=%1").arg(m_streamBytes));
    m_out = nullptr;
    return out;
}

ControlCore::Output ControlCore::finish(double now)
{
    Output out;
    m_out = &out;
    drain(now);
    if (m_mode == Mode::Tape) {
        event(QStringLiteral("tape unfinished: bytes=%1 percent=%2 starved=%3")
                  .arg(m_stream.size())
                  .arg(m_stream.count('%'))
                  .arg(m_streamStarved, 0, 'f', 3));
        out.storedChanged = !m_stream.isEmpty();
    }
    event(QStringLiteral("summary: commands=%1 tapes=%2 bytes=%3 xoff=%4 xon=%5 overrun=%6 "
                         "starved=%7 plug=%8")
              .arg(m_stats.commands)
              .arg(m_stats.tapes)
              .arg(m_stats.tapeBytes)
              .arg(m_stats.xoffs)
              .arg(m_stats.xons)
              .arg(m_stats.overrunBytes)
              .arg(m_stats.starvedSeconds, 0, 'f', 3)
              .arg(m_stats.plugBytes));
    m_out = nullptr;
    return out;
}

void ControlCore::commandByte(char c, int lineBaud)
{
    if (lineBaud > 0 && lineBaud != m_options.baud) {
        // At another rate every character arrives garbled: nothing is
        // understood, and what goes back is garbage too.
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

    if (!m_options.silent) {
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
        if (m_line.size() < MaxCommandLine)
            m_line += c;
    }
}

void ControlCore::endCommandLine()
{
    const QByteArray command = normaliseCommand(m_line);
    m_line.clear();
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
        m_swallowLf = true;
    } else if (command == "BYE") {
        ++m_stats.commands;
        event(QStringLiteral("command: BYE"));
    } else {
        event(QStringLiteral("ignored: %1").arg(printable(command)));
    }
}

void ControlCore::dataByte(char c, double now)
{
    if (m_swallowLf) {
        m_swallowLf = false;
        if (c == '\n')
            return;
    }
    ++m_streamBytes;
    m_streamStarted = true;
    m_stream += c;

    if (m_rate > 0) {
        m_fill += 1;
        if (m_fill > m_options.bufferSize) {
            ++m_stats.overrunBytes;
            if (!m_overrunReported) {
                m_overrunReported = true;
                event(QStringLiteral("overrun: byte=%1 buffer=%2")
                          .arg(m_streamBytes)
                          .arg(bufferText()));
            }
        }
        if (!m_xoff && m_fill > m_options.bufferSize * 3.0 / 4.0)
            sendXoff(QString());
    }
    if (!m_holdDone && m_options.holdXoffAt >= 0 && m_streamBytes >= m_options.holdXoffAt) {
        m_holdDone = true;
        m_holdUntil = now + m_options.holdSeconds;
        const QString why = QStringLiteral(" hold=%1").arg(m_options.holdSeconds, 0, 'f', 3);
        if (m_xoff)
            event(QStringLiteral("hold: byte=%1%2").arg(m_streamBytes).arg(why));
        else
            sendXoff(why);
    }

    if (c == '\n' && m_stream.endsWith(TapeEnd))
        endTape();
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
