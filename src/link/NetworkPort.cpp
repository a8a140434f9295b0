#include "link/NetworkPort.h"

#include "host/Host.h"

#include <cctype>

#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>

#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif
#include <sys/socket.h>

namespace
{
// Telnet.
constexpr quint8 IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr quint8 OptBinary = 0, OptComPort = 44;
// COM port option commands, client to server; the server answers each with
// the same number plus 100.
constexpr quint8 SetBaudRate = 1, SetDataSize = 2, SetParity = 3, SetStopSize = 4, SetControl = 5,
                 PurgeData = 12;
// Control value 0 asks for the flow control in force without changing it.
constexpr quint8 ControlAskFlow = 0, ControlNoFlow = 1, ControlXonXoff = 2, ControlDtrOn = 8,
                 ControlRtsOn = 11;
constexpr quint8 PurgeReceived = 1, PurgeToSend = 2;
constexpr char XON = 17, XOFF = 19;
// A subnegotiation longer than this is not one this port asked for.
constexpr int MaxSubnegotiation = 512;

// How an operator reads a COM port option value in a message.
QString settingText(quint8 command, quint8 value)
{
    switch (command) {
    case SetDataSize:
        return QStringLiteral("%1 data bits").arg(value);
    case SetParity: {
        static const char *const names[] = {"no parity", "odd parity", "even parity", "mark parity",
                                            "space parity"};
        return value >= 1 && value <= 5 ? QString::fromLatin1(names[value - 1])
                                        : QStringLiteral("parity %1").arg(value);
    }
    case SetStopSize:
        return value == 3 ? QStringLiteral("1.5 stop bits")
                          : QStringLiteral("%1 stop bit%2").arg(value).arg(value == 1 ? "" : "s");
    case SetControl: {
        static const char *const names[] = {"no flow control", "XON/XOFF flow control",
                                            "hardware flow control"};
        return value >= 1 && value <= 3 ? QString::fromLatin1(names[value - 1])
                                        : QStringLiteral("flow control %1").arg(value);
    }
    default:
        return QString::number(value);
    }
}

QByteArray escapeIac(const QByteArray &data)
{
    if (!data.contains(char(IAC)))
        return data;
    QByteArray out;
    out.reserve(data.size() + data.count(char(IAC)));
    for (const char c : data) {
        out.append(c);
        if (quint8(c) == IAC)
            out.append(c);
    }
    return out;
}

// What the kernel holds of a socket's output.
enum class Queued {
    // Sent and not yet acknowledged by the peer, or not sent at all.
    NotAcknowledged,
    // Not yet sent. Bytes sent and not yet acknowledged are left out: they
    // are on their way, and counting them would hold the sender to one
    // queue-full per round trip (and per delayed acknowledgement of the
    // device server). A server that stops reading closes its window, and
    // then the unsent bytes grow.
    NotSent,
};

// 0 where the kernel does not tell.
int kernelQueue(qintptr descriptor, Queued which)
{
#ifdef Q_OS_LINUX
    const unsigned long request = which == Queued::NotSent ? SIOCOUTQNSD : SIOCOUTQ;
    int queued = 0;
    if (descriptor >= 0 && ::ioctl(int(descriptor), request, &queued) == 0)
        return queued;
#else
    Q_UNUSED(descriptor);
    Q_UNUSED(which);
#endif
    return 0;
}
} // namespace

NetworkPort::NetworkPort(QObject *parent) : StoredSettingsPort(parent)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &NetworkPort::onReadyRead);
    connect(&m_socket, &QTcpSocket::bytesWritten, this, [this] {
        pump();
        emit activity();
    });
    connect(&m_socket, &QTcpSocket::connected, this, &SerialPort::activity);
    m_pumpTimer.setSingleShot(true);
    m_pumpTimer.setInterval(0);
    connect(&m_pumpTimer, &QTimer::timeout, this, [this] {
        pump();
        emit activity();
    });
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &NetworkPort::onSocketError);
    connect(&m_socket, &QTcpSocket::disconnected, this, &NetworkPort::onDisconnected);
}

NetworkPort::~NetworkPort()
{
    m_socket.disconnect(this);
    m_socket.abort();
}

bool NetworkPort::isNetworkDevice(const QString &device)
{
    const QString text = device.trimmed();
    return text.startsWith(QLatin1String("socket://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("rfc2217://"), Qt::CaseInsensitive);
}

void NetworkPort::setSettings(const QString &settings)
{
    // The COM port option carries the rate in four bytes.
    const std::optional<LineFormat> line = LineFormat::parse(settings, 0xFFFFFFFF);
    if (!line)
        throw SerialError(QStringLiteral("%1: invalid line settings \"%2\"").arg(m_url, settings));
    m_settings = settings;
    m_line = *line;
    if (live() && m_kind == Kind::Rfc2217) {
        sendLineSettings();
        waitFor([this] { return m_unanswered.empty(); }, AnswerSeconds,
                QStringLiteral("the device server did not confirm the line settings"));
    }
}

void NetworkPort::setHandshaking(int mode)
{
    m_handshaking = mode == 1 ? 1 : 0;
    if (m_handshaking == 0 && m_xoff) {
        m_xoff = false;
        pump();
    }
    if (live() && m_kind == Kind::Rfc2217) {
        sendComPort(SetControl,
                    QByteArray(1, char(m_handshaking ? ControlXonXoff : ControlNoFlow)));
        m_unanswered[SetControl] = true;
        waitFor([this] { return m_unanswered.empty(); }, AnswerSeconds,
                QStringLiteral("the device server did not confirm the handshaking"));
    }
}

void NetworkPort::setPortOpen(bool open)
{
    if (open) {
        if (!m_open)
            this->open();
    } else {
        close();
    }
}

void NetworkPort::open()
{
    const QUrl url(m_url.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() ||
        (scheme != QLatin1String("socket") && scheme != QLatin1String("rfc2217")) ||
        url.host().isEmpty() || url.port() <= 0 ||
        !(url.path().isEmpty() || url.path() == QLatin1String("/")))
        throw SerialError(QStringLiteral("%1: not a network address (socket://HOST:PORT or "
                                         "rfc2217://HOST:PORT)")
                              .arg(m_url));
    m_kind = scheme == QLatin1String("rfc2217") ? Kind::Rfc2217 : Kind::Raw;
    if (m_closing)
        throw SerialError(
            QStringLiteral("%1: the previous connection is still closing").arg(m_url));

    m_cut = false;
    m_failure.clear();
    m_in.clear();
    m_out.clear();
    m_xoff = false;
    m_rx = Rx::Data;
    m_sub.clear();
    m_comPortAgreed = m_comPortRefused = false;
    m_unanswered.clear();
    m_peerClosed = false;
    m_greeting.clear();
    m_discarded = false;
    m_lineFree = 0;
    m_given = 0;
    m_notTaken = 0;
    m_drainAsked = m_drainAnswered = false;
    m_open = true;

    try {
        m_socket.connectToHost(url.host(), quint16(url.port()));
        if (waitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; },
                    ConnectSeconds, QStringLiteral("cannot connect")) != WaitEnd::Done)
            return;
        // Single bytes (the probe, an Xmodem answer) must not wait for
        // more to fill a segment.
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (m_kind == Kind::Raw)
            return;

        // Binary both ways, or the server would turn CR into CR NUL and
        // back; then the COM port option.
        sendTelnet(WILL, OptBinary);
        sendTelnet(DO, OptBinary);
        sendTelnet(WILL, OptComPort);
        WaitEnd agreed = WaitEnd::Done;
        try {
            agreed = waitFor([this] { return m_comPortAgreed || m_comPortRefused; }, AnswerSeconds,
                             QStringLiteral("the device server did not take up line control"));
        } catch (const SerialError &) {
            // A server whose port has another client says so and hangs up;
            // when it resets the connection its words are lost with it.
            if (m_failure.isEmpty() || !inUseBy().isEmpty())
                throw;
            throw SerialError(QStringLiteral("%1: the device server hung up before it took up "
                                             "line control (%2); another client may be using "
                                             "the port")
                                  .arg(m_url, m_failure));
        }
        if (agreed != WaitEnd::Done)
            return;
        if (m_comPortRefused)
            throw SerialError(QStringLiteral("%1: the device server refuses line control "
                                             "(RFC 2217); for a raw connection use socket://")
                                  .arg(m_url));
        sendLineSettings();
        waitFor([this] { return m_unanswered.empty(); }, AnswerSeconds,
                QStringLiteral("the device server did not confirm the line settings"));
    } catch (...) {
        m_socket.abort();
        m_open = false;
        m_failure.clear();
        throw;
    }
}

void NetworkPort::close()
{
    if (!m_open || m_closing)
        return;
    // A program that stopped (Cancel, a discarded queue) wants nothing
    // more to reach the control. Otherwise closing is where the server
    // confirms that it carried everything, and anything less is a failure
    // the operation reports.
    QString failure;
    if (!m_cut && !m_discarded)
        failure = m_failure.isEmpty() ? drainAndHangUp() : wentAway();
    m_socket.abort();
    m_open = false;
    m_cut = false;
    m_failure.clear();
    m_in.clear();
    m_out.clear();
    m_xoff = false;
    m_unanswered.clear();
    emit activity();
    if (!failure.isEmpty())
        throw SerialError(failure);
}

int NetworkPort::notTaken()
{
    // Sampled while the connection stands: once it is lost, the socket's
    // counts are gone with it.
    if (m_socket.state() == QAbstractSocket::ConnectedState)
        m_notTaken = int(m_socket.bytesToWrite()) +
                     kernelQueue(m_socket.socketDescriptor(), Queued::NotAcknowledged);
    return int(m_out.size()) + m_notTaken;
}

QString NetworkPort::wentAway()
{
    const qint64 taken = qMax<qint64>(0, m_given - notTaken());
    return QStringLiteral("%1: the device server went away after taking %2 of %3 bytes, before "
                          "confirming that its line had carried them")
        .arg(m_url)
        .arg(taken)
        .arg(m_given);
}

QString NetworkPort::drainAndHangUp()
{
    // A device server takes what it is sent long before its line has
    // carried it, and one whose connection ends drops what it still holds:
    // the tail of the program and "BYE" would never reach the control. So
    // the program waits, in steps, for the server to confirm its line has
    // carried everything. A control slower than the line is normal, so no
    // step gives up on a server that is still there, however long it
    // takes; the operator's stop ends the wait, and a server that goes
    // away before confirming is a failure.
    m_closing = true;
    struct Closing {
        bool &flag;
        ~Closing() { flag = false; }
    } closing{m_closing};
    Host &host = Host::current();
    auto gone = [this] {
        return m_socket.state() != QAbstractSocket::ConnectedState || m_peerClosed ||
               !m_failure.isEmpty();
    };
    // Everything to the server first, what XOFF holds back included.
    while (int(m_out.size() + m_socket.bytesToWrite()) +
               kernelQueue(m_socket.socketDescriptor(), Queued::NotSent) >
           0) {
        notTaken();
        if (gone())
            return wentAway();
        if (stopAsked()) {
            stopDraining();
            return QString();
        }
        pump();
        m_socket.flush();
        host.yield();
    }
    const double settle = qMin(m_lineFree, host.now() + SettleSeconds);
    for (;;) {
        const bool confirmed =
            m_kind == Kind::Rfc2217 ? m_drainAnswered : notTaken() == 0 && host.now() >= settle;
        if (gone())
            return wentAway();
        if (stopAsked()) {
            stopDraining();
            return QString();
        }
        if (confirmed)
            break;
        // ser2net stops reading its connection while its buffer to the
        // device is full, so it answers a request sent behind the data only
        // once it has handed the data before it on (measured: the answer
        // came when about 4 to 15 KB were left in the device's own queue
        // of a control at its pace). A raw server can only acknowledge the
        // bytes; ser2net's raw accepter was seen to drop what it had not
        // yet read when the connection ended, so it is also given a moment
        // to read them, up to the time its line needs for them.
        if (m_kind == Kind::Rfc2217 && !m_drainAsked) {
            m_drainAsked = true;
            sendComPort(SetControl, QByteArray(1, char(ControlAskFlow)));
        }
        host.yield();
    }
    // The server closes once its line has carried what it holds (ser2net
    // writes out its buffer first). A raw server cannot say more than that
    // it took everything: one that stays connected is given the time its
    // line needs and a few seconds more.
    if (::shutdown(int(m_socket.socketDescriptor()), SHUT_WR) != 0)
        return wentAway();
    const double limit =
        qBound(host.now(), m_lineFree, host.now() + MaxBacklogSeconds) + HangUpSeconds;
    while (m_socket.state() == QAbstractSocket::ConnectedState && !m_peerClosed &&
           (m_kind == Kind::Rfc2217 || host.now() < limit)) {
        if (stopAsked()) {
            stopDraining();
            return QString();
        }
        host.yield();
        // Unread bytes would turn the closing into a reset.
        m_socket.readAll();
    }
    return QString();
}

void NetworkPort::stopDraining()
{
    // Best effort: a server that honours it drops what its line has not
    // yet carried, so nothing more of the program reaches the control.
    if (m_kind == Kind::Rfc2217 && m_socket.state() == QAbstractSocket::ConnectedState) {
        sendComPort(PurgeData, QByteArray(1, char(PurgeToSend)));
    }
    cutOff();
}

NetworkPort::WaitEnd NetworkPort::waitFor(const std::function<bool()> &done, double seconds,
                                          const QString &what)
{
    Host &host = Host::current();
    const double start = host.now();
    for (;;) {
        if (!m_open)
            return WaitEnd::Closed;
        if (m_cut)
            return WaitEnd::Stopped;
        if (!m_failure.isEmpty()) {
            if (!inUseBy().isEmpty())
                throwIfFailed();
            throw SerialError(QStringLiteral("%1: %2 (%3)").arg(m_url, what, m_failure));
        }
        if (done())
            return WaitEnd::Done;
        if (stopAsked()) {
            cutOff();
            return WaitEnd::Stopped;
        }
        if (host.now() - start >= seconds)
            throw SerialError(
                QStringLiteral("%1: %2 (no answer within %3 s)").arg(m_url, what).arg(seconds));
        host.yield();
    }
}

void NetworkPort::cutOff()
{
    m_cut = true;
    m_socket.abort();
    m_in.clear();
    m_out.clear();
    m_unanswered.clear();
}

void NetworkPort::sendLineSettings()
{
    QByteArray baud(4, '\0');
    baud[0] = char(m_line.baud >> 24);
    baud[1] = char(m_line.baud >> 16);
    baud[2] = char(m_line.baud >> 8);
    baud[3] = char(m_line.baud);
    sendComPort(SetBaudRate, baud);
    sendComPort(SetDataSize, QByteArray(1, char(m_line.dataBits)));
    sendComPort(SetParity, QByteArray(1, char(m_line.parity)));
    sendComPort(SetStopSize, QByteArray(1, char(m_line.stopBits)));
    sendComPort(SetControl, QByteArray(1, char(m_handshaking ? ControlXonXoff : ControlNoFlow)));
    for (const quint8 command : {SetBaudRate, SetDataSize, SetParity, SetStopSize, SetControl})
        m_unanswered[command] = true;
    // A serial port raises both when it opens. Not every server answers
    // these (one in front of a pseudo-terminal has no modem lines).
    sendComPort(SetControl, QByteArray(1, char(ControlDtrOn)));
    sendComPort(SetControl, QByteArray(1, char(ControlRtsOn)));
}

void NetworkPort::sendComPort(quint8 command, const QByteArray &value)
{
    QByteArray frame;
    frame.append(char(IAC)).append(char(SB)).append(char(OptComPort)).append(char(command));
    frame.append(escapeIac(value));
    frame.append(char(IAC)).append(char(SE));
    send(frame);
}

void NetworkPort::send(const QByteArray &frame)
{
    // The connection can be gone before its end has been read: the write
    // would only complain on standard error, and the loss is reported by
    // the next call that reads its state.
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        return;
    m_socket.write(frame);
    m_socket.flush();
}

void NetworkPort::sendTelnet(quint8 verb, quint8 option)
{
    const char frame[] = {char(IAC), char(verb), char(option)};
    send(QByteArray(frame, 3));
}

void NetworkPort::onReadyRead()
{
    const QByteArray bytes = m_socket.readAll();
    if (m_greeting.size() < GreetingSize)
        m_greeting.append(bytes.left(GreetingSize - m_greeting.size()));
    if (m_open && !m_cut)
        decode(bytes);
    emit activity();
}

void NetworkPort::decode(const QByteArray &bytes)
{
    if (m_kind == Kind::Raw && m_handshaking == 0) {
        m_in.append(bytes);
        return;
    }
    for (const char c : bytes) {
        const quint8 b = quint8(c);
        if (m_kind == Kind::Raw) {
            dataByte(c);
            continue;
        }
        switch (m_rx) {
        case Rx::Data:
            if (b == IAC)
                m_rx = Rx::Iac;
            else
                dataByte(c);
            break;
        case Rx::Iac:
            if (b == IAC) {
                dataByte(c);
                m_rx = Rx::Data;
            } else if (b >= WILL && b <= DONT) {
                m_verb = b;
                m_rx = Rx::Verb;
            } else if (b == SB) {
                m_sub.clear();
                m_rx = Rx::Sub;
            } else {
                // NOP, go-ahead and the like carry nothing for a port.
                m_rx = Rx::Data;
            }
            break;
        case Rx::Verb:
            telnetOption(m_verb, b);
            m_rx = Rx::Data;
            break;
        case Rx::Sub:
            if (b == IAC)
                m_rx = Rx::SubIac;
            else if (m_sub.size() < MaxSubnegotiation)
                m_sub.append(c);
            break;
        case Rx::SubIac:
            if (b == IAC) {
                if (m_sub.size() < MaxSubnegotiation)
                    m_sub.append(c);
                m_rx = Rx::Sub;
            } else {
                if (b == SE)
                    subnegotiation(m_sub);
                m_rx = Rx::Data;
            }
            break;
        }
    }
    // Rx::Data etc. persist across reads: a command may be split anywhere.
}

void NetworkPort::dataByte(char byte)
{
    // With handshaking the serial driver takes XON and XOFF out of the
    // received data and acts on them; so does this port.
    if (m_handshaking == 1 && (byte == XON || byte == XOFF)) {
        m_xoff = byte == XOFF;
        if (!m_xoff)
            pump();
        return;
    }
    m_in.append(byte);
}

void NetworkPort::telnetOption(quint8 verb, quint8 option)
{
    // This port asks for binary and the COM port option itself (WILL and DO
    // sent when connecting), so the server's agreement needs no reply. Any
    // other option the server offers or asks for is refused.
    const bool ours = option == OptBinary || option == OptComPort;
    switch (verb) {
    case DO:
        if (option == OptComPort)
            m_comPortAgreed = true;
        else if (!ours)
            sendTelnet(WONT, option);
        break;
    case DONT:
        if (option == OptComPort)
            m_comPortRefused = true;
        break;
    case WILL:
        if (!ours)
            sendTelnet(DONT, option);
        break;
    default:
        break;
    }
}

void NetworkPort::subnegotiation(const QByteArray &body)
{
    if (body.size() < 2 || quint8(body[0]) != OptComPort)
        return;
    const quint8 answer = quint8(body[1]);
    if (answer < 100)
        return;
    const quint8 command = quint8(answer - 100);
    const QByteArray value = body.mid(2);
    if (command == SetControl) {
        // Only the answer about flow control settles the wait; answers about
        // the modem lines are not waited for.
        if (value.size() != 1 || quint8(value[0]) > 3)
            return;
        if (m_drainAsked && !m_unanswered.count(command)) {
            m_drainAnswered = true;
            return;
        }
    }
    if (command == SetBaudRate && value.size() == 4 && m_unanswered.count(command)) {
        const quint32 baud = quint32(quint8(value[0])) << 24 | quint32(quint8(value[1])) << 16 |
                             quint32(quint8(value[2])) << 8 | quint32(quint8(value[3]));
        if (baud != 0 && baud != m_line.baud && m_failure.isEmpty())
            m_failure = QStringLiteral("the device server set %1 baud instead of %2")
                            .arg(baud)
                            .arg(m_line.baud);
    }
    // Every setting the server confirms must be the one asked for: a line
    // at 8 bits without parity, or without XON/XOFF, passes the probe ("A"
    // has the same bits either way) and then garbles or overruns the
    // program. 0 tells nothing, as for the baud rate.
    if (value.size() == 1 && m_unanswered.count(command) && quint8(value[0]) != 0 &&
        m_failure.isEmpty()) {
        const quint8 asked = command == SetDataSize   ? quint8(m_line.dataBits)
                             : command == SetParity   ? quint8(m_line.parity)
                             : command == SetStopSize ? quint8(m_line.stopBits)
                             : command == SetControl
                                 ? quint8(m_handshaking ? ControlXonXoff : ControlNoFlow)
                                 : quint8(value[0]);
        if (quint8(value[0]) != asked)
            m_failure =
                QStringLiteral("the device server set %1 instead of %2")
                    .arg(settingText(command, quint8(value[0])), settingText(command, asked));
    }
    m_unanswered.erase(command);
}

void NetworkPort::pump()
{
    if (!live() || m_xoff || m_out.isEmpty() || m_socket.state() != QAbstractSocket::ConnectedState)
        return;
    m_socket.write(m_kind == Kind::Rfc2217 ? escapeIac(m_out) : m_out);
    // When the device server's line will have carried what it was given,
    // at ten bits a character.
    const double now = Host::current().now();
    m_lineFree = qMax(m_lineFree, now) + double(m_out.size()) * 10.0 / double(m_line.baud);
    m_out.clear();
    m_socket.flush();
}

void NetworkPort::pumpSoon()
{
    // What the sender tops up before it next yields goes out in one
    // segment, not one per chunk: the device server pays for every segment.
    // A timer, not a posted call: it runs while the yield waits, so the
    // activity it signals wakes that wait.
    if (!m_pumpTimer.isActive())
        m_pumpTimer.start();
}

void NetworkPort::onSocketError(QAbstractSocket::SocketError error)
{
    // What the server said before it hung up comes first: it may say why.
    if (m_socket.bytesAvailable() > 0)
        onReadyRead();
    if (error == QAbstractSocket::RemoteHostClosedError)
        m_peerClosed = true;
    if (!m_open || m_cut || !m_failure.isEmpty())
        return;
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        m_failure = QStringLiteral("connection refused");
        break;
    case QAbstractSocket::HostNotFoundError:
        m_failure = QStringLiteral("host name not found");
        break;
    case QAbstractSocket::RemoteHostClosedError:
        m_failure = QStringLiteral("the device server closed the connection");
        break;
    case QAbstractSocket::SocketTimeoutError:
        m_failure = QStringLiteral("timed out");
        break;
    case QAbstractSocket::NetworkError:
        m_failure = QStringLiteral("network unreachable: %1").arg(m_socket.errorString());
        break;
    default:
        m_failure = m_socket.errorString();
        break;
    }
    emit activity();
}

void NetworkPort::onDisconnected()
{
    if (m_socket.bytesAvailable() > 0)
        onReadyRead();
    m_peerClosed = true;
    if (m_open && !m_cut && m_failure.isEmpty())
        m_failure = QStringLiteral("the device server closed the connection");
    emit activity();
}

QString NetworkPort::inUseBy() const
{
    // A device server whose port already has a client takes the next
    // connection only to say so and hang up ("Port already in use"). The
    // words may come a moment before the hang-up, and may be all the probe
    // gets back: no control answers a probe with them.
    if (!m_greeting.contains("already in use"))
        return QString();
    // Its words only: an RFC 2217 server opens with telnet commands.
    const qsizetype end = m_greeting.indexOf("in use") + 6;
    qsizetype start = end;
    while (start > 0 &&
           (std::isalnum(quint8(m_greeting[start - 1])) || m_greeting[start - 1] == ' '))
        --start;
    return QString::fromLatin1(m_greeting.mid(start, end - start).trimmed());
}

void NetworkPort::throwIfFailed() const
{
    if (const QString said = inUseBy(); !said.isEmpty())
        throw SerialError(QStringLiteral("%1 is in use by another client of the device server "
                                         "(it answered \"%2\" and hung up)")
                              .arg(m_url, said));
    if (m_failure.isEmpty())
        return;
    throw SerialError(QStringLiteral("%1: the connection was lost (%2)").arg(m_url, m_failure));
}

QByteArray NetworkPort::input()
{
    // What arrived before the connection was lost is still read, unless
    // it was the server's refusal.
    if (m_in.isEmpty() || !inUseBy().isEmpty())
        throwIfFailed();
    if (!m_open || m_in.isEmpty())
        return QByteArray();
    if (m_inputLen <= 0 || m_inputLen >= m_in.size()) {
        QByteArray all;
        all.swap(m_in);
        return all;
    }
    const QByteArray part = m_in.left(m_inputLen);
    m_in.remove(0, m_inputLen);
    return part;
}

void NetworkPort::output(const QByteArray &data)
{
    throwIfFailed();
    if (!m_open)
        throw SerialError(QStringLiteral("%1: the port is not open").arg(m_url));
    if (m_cut)
        return;
    m_discarded = false;
    m_out.append(data);
    m_given += data.size();
    pumpSoon();
}

int NetworkPort::inBufferCount()
{
    if (m_in.isEmpty() || !inUseBy().isEmpty())
        throwIfFailed();
    return int(m_in.size());
}

void NetworkPort::setInBufferCount(int count)
{
    if (m_in.isEmpty())
        throwIfFailed();
    if (count != 0)
        return;
    m_in.clear();
    if (live() && m_kind == Kind::Rfc2217)
        sendComPort(PurgeData, QByteArray(1, char(PurgeReceived)));
}

int NetworkPort::outBufferCount()
{
    throwIfFailed();
    if (!live())
        return 0;
    return int(m_out.size() + m_socket.bytesToWrite()) +
           kernelQueue(m_socket.socketDescriptor(), Queued::NotSent);
}

void NetworkPort::setOutBufferCount(int count)
{
    throwIfFailed();
    if (count != 0)
        return;
    m_given -= m_out.size();
    m_out.clear();
    // Closing after this does not wait for the server's line to empty:
    // what was discarded is not wanted at the control.
    m_discarded = true;
    if (live() && m_kind == Kind::Rfc2217)
        sendComPort(PurgeData, QByteArray(1, char(PurgeToSend)));
}
