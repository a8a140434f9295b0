#include "link/NetworkPort.h"

#include "host/Host.h"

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
constexpr quint8 ControlNoFlow = 1, ControlXonXoff = 2, ControlDtrOn = 8, ControlRtsOn = 11;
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

// Bytes sent and not yet acknowledged by the peer, or not sent at all.
int unacknowledged(qintptr descriptor)
{
#ifdef Q_OS_LINUX
    int queued = 0;
    if (descriptor >= 0 && ::ioctl(int(descriptor), SIOCOUTQ, &queued) == 0)
        return queued;
#else
    Q_UNUSED(descriptor);
#endif
    return 0;
}

// Bytes the kernel has not yet sent on the socket. Bytes sent and not yet
// acknowledged are left out: they are on their way, and counting them would
// hold the sender to one queue-full per round trip (and per delayed
// acknowledgement of the device server). A server that stops reading
// closes its window, and then the unsent bytes grow.
int kernelQueue(qintptr descriptor)
{
#ifdef Q_OS_LINUX
    int queued = 0;
    if (descriptor >= 0 && ::ioctl(int(descriptor), SIOCOUTQNSD, &queued) == 0)
        return queued;
#else
    Q_UNUSED(descriptor);
#endif
    return 0;
}
} // namespace

NetworkPort::NetworkPort(QObject *parent) : SerialPort(parent)
{
    parseSettings(m_settingsText, &m_line);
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

bool NetworkPort::parseSettings(const QString &text, Line *out)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return false;
    Line line;
    bool ok = false;
    const qint64 baud = parts[0].trimmed().toLongLong(&ok);
    if (!ok || baud <= 0 || baud > 0xFFFFFFFFLL)
        return false;
    line.baud = quint32(baud);
    const QString parity = parts[1].trimmed().toLower();
    static const QString parities = QStringLiteral("noems");
    if (parity.size() != 1 || !parities.contains(parity))
        return false;
    line.parity = quint8(parities.indexOf(parity) + 1);
    const int data = parts[2].trimmed().toInt(&ok);
    if (!ok || data < 5 || data > 8)
        return false;
    line.dataBits = quint8(data);
    const QString stop = parts[3].trimmed();
    if (stop == QLatin1String("1"))
        line.stopBits = 1;
    else if (stop == QLatin1String("2"))
        line.stopBits = 2;
    else if (stop == QLatin1String("1.5"))
        line.stopBits = 3;
    else
        return false;
    *out = line;
    return true;
}

void NetworkPort::setSettings(const QString &settings)
{
    Line line;
    if (!parseSettings(settings, &line))
        throw SerialError(QStringLiteral("%1: invalid line settings \"%2\"").arg(m_url, settings));
    m_settingsText = settings;
    m_line = line;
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
    m_discarded = false;
    m_lineFree = 0;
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
        if (waitFor([this] { return m_comPortAgreed || m_comPortRefused; }, AnswerSeconds,
                    QStringLiteral("the device server did not take up line control")) !=
            WaitEnd::Done)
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
    if (live() && !m_discarded)
        drainAndHangUp();
    m_socket.abort();
    m_open = false;
    m_cut = false;
    m_failure.clear();
    m_in.clear();
    m_out.clear();
    m_xoff = false;
    m_unanswered.clear();
    emit activity();
}

void NetworkPort::drainAndHangUp()
{
    // What is still held goes out first, as on a serial line; a line held
    // by XOFF cannot take it and it is dropped.
    pump();
    m_socket.flush();
    // A device server takes what it is sent long before its line has
    // carried it, and one whose connection ends drops what it still holds
    // (ser2net does): the tail of the program and "BYE" would never reach
    // the control. So the program only stops sending, and waits for the
    // server to close once its line has carried everything. A server that
    // does not close is given the time its line needs for what may still
    // be on its way (at most a few minutes), and a few seconds more. The
    // operator's stop ends the wait.
    m_closing = true;
    Host &host = Host::current();
    auto connected = [this] {
        return m_socket.state() == QAbstractSocket::ConnectedState && !m_peerClosed;
    };
    // First everything to the server. One that takes nothing for a while
    // (it stopped reading, or the control holds XOFF at it) is given up.
    qint64 unsent = m_socket.bytesToWrite() + kernelQueue(m_socket.socketDescriptor());
    double moved = host.now();
    const double sendLimit = host.now() + HangUpSeconds + double(unsent) * 10.0 / m_line.baud;
    while (unsent > 0 && connected() && host.now() - moved < HangUpSeconds &&
           host.now() < sendLimit && !stopAsked()) {
        m_socket.flush();
        host.yield();
        const qint64 left = m_socket.bytesToWrite() + kernelQueue(m_socket.socketDescriptor());
        if (left < unsent)
            moved = host.now();
        unsent = left;
    }
    // ser2net's raw accepter closes at once when the program stops sending,
    // and was seen to drop what it had not yet read then (a whole 3.8 KB
    // program under load). What the server's kernel took is given a moment
    // to be read, up to the time the line needs for it.
    const double settle = qMin(m_lineFree, host.now() + SettleSeconds);
    while (unsent == 0 && connected() && !stopAsked() &&
           (host.now() < settle || unacknowledged(m_socket.socketDescriptor()) > 0) &&
           host.now() < settle + HangUpSeconds)
        host.yield();
    const double limit =
        qBound(host.now(), m_lineFree, host.now() + MaxBacklogSeconds) + HangUpSeconds;
    if (unsent == 0 && connected() && ::shutdown(int(m_socket.socketDescriptor()), SHUT_WR) == 0) {
        while (connected() && host.now() < limit && !stopAsked()) {
            host.yield();
            // Unread bytes would turn the closing into a reset.
            m_socket.readAll();
        }
    }
    m_closing = false;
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
        if (!m_failure.isEmpty())
            throw SerialError(QStringLiteral("%1: %2 (%3)").arg(m_url, what, m_failure));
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
    m_socket.write(frame);
    m_socket.flush();
}

void NetworkPort::sendTelnet(quint8 verb, quint8 option)
{
    const char frame[] = {char(IAC), char(verb), char(option)};
    m_socket.write(frame, 3);
    m_socket.flush();
}

void NetworkPort::onReadyRead()
{
    const QByteArray bytes = m_socket.readAll();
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
    m_peerClosed = true;
    if (m_open && !m_cut && m_failure.isEmpty())
        m_failure = QStringLiteral("the device server closed the connection");
    emit activity();
}

void NetworkPort::throwIfFailed() const
{
    if (!m_failure.isEmpty())
        throw SerialError(QStringLiteral("%1: the connection was lost (%2)").arg(m_url, m_failure));
}

QByteArray NetworkPort::input()
{
    // What arrived before the connection was lost is still read.
    if (m_in.isEmpty())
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
    pumpSoon();
}

int NetworkPort::inBufferCount()
{
    if (m_in.isEmpty())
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
    return int(m_out.size() + m_socket.bytesToWrite()) + kernelQueue(m_socket.socketDescriptor());
}

void NetworkPort::setOutBufferCount(int count)
{
    throwIfFailed();
    if (count != 0)
        return;
    m_out.clear();
    // Closing after this does not wait for the server's line to empty:
    // what was discarded is not wanted at the control.
    m_discarded = true;
    if (live() && m_kind == Kind::Rfc2217)
        sendComPort(PurgeData, QByteArray(1, char(PurgeToSend)));
}
