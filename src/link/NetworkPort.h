#pragma once

#include "link/LineFormat.h"
#include "link/SerialPort.h"

#include <QTcpSocket>
#include <QTimer>

#include <map>

// The CNC port on a device server: the control's RS-232 line ends at a box
// on the shop network, and the program reaches it over TCP.
//
//   socket://HOST:PORT    raw TCP. Every byte is data both ways, Telnet
//                         negotiation included; the line settings are the
//                         ones fixed on the device server.
//   rfc2217://HOST:PORT   Telnet with the COM port option: the baud rate,
//                         data bits, parity, stop bits and XON/XOFF of this
//                         port are set on the device server when it opens
//                         and whenever they change.
//
// How the program reaches it: SerialDevice, the port the program creates
// for COM n over a PortMap, looks at the device the map names each time it
// opens. A device of one of the forms above is served by a NetworkPort that
// the SerialDevice owns and hands every call to; a path opens the serial
// device as before. So the editor, the options dialog's test port and any
// other program that makes a SerialDevice over a PortMap reach network
// devices without knowing about them. Such a program sets the port's stop
// query (SerialPort::setStopQuery) to the operator's stop, so that the
// waits below end on it; every wait yields through the host seam.
//
// Waits: connecting (5 s), on rfc2217 the server's acknowledgement of each
// line setting (5 s), and closing (below). The modem lines (DTR, RTS) are
// raised without waiting for an answer: some servers never give one.
//
// With handshaking on, an XOFF in the received data holds the output in
// the program until XON, as the serial driver does on a real line (a raw
// device server forwards the control's XOFF; an rfc2217 one may act on it
// itself). outBufferCount() is what the program holds plus what the
// kernel has not yet sent (bytes sent and not yet acknowledged are on
// their way and not counted), so a server that stops reading stops the
// sender within one queue-full.
//
// A device server takes bytes long before its line carries them, and may
// drop what it holds when the connection ends. Closing is therefore where
// the server confirms it carried everything: all of it handed over, then
// on rfc2217 the answer to a request sent behind it (the server answers
// once it has passed the data on to its device), on socket:// every byte
// acknowledged; then the program stops sending and waits for the server
// to close. No step gives up on a server that is still there, however
// slow its control; a raw server that stays connected is given the time
// its line needs. A server that goes away first makes closing throw a
// SerialError naming the URL and how much the server had taken. After
// setOutBufferCount(0) (a Cancel) or on the operator's stop, closing does
// not wait and does not throw.
//
// Connection failures are SerialError naming the URL and the reason, like
// a vanished serial device; once the connection is lost every read, write
// and count throws (after what had arrived was read). Closing always closes.
class NetworkPort : public StoredSettingsPort
{
    Q_OBJECT
public:
    explicit NetworkPort(QObject *parent = nullptr);
    ~NetworkPort() override;

    // True for a device text of the form socket://... or rfc2217://...
    static bool isNetworkDevice(const QString &device);

    // The URL to connect to at the next opening (the port map's device).
    // COM n is only remembered: the address is what counts.
    void setAddress(const QString &url) { m_url = url; }
    QString address() const { return m_url; }

    void setSettings(const QString &settings) override;
    void setHandshaking(int mode) override;
    void setPortOpen(bool open) override;
    bool portOpen() const override { return m_open; }
    QByteArray input() override;
    void output(const QByteArray &data) override;
    int inBufferCount() override;
    void setInBufferCount(int count) override;
    int outBufferCount() override;
    void setOutBufferCount(int count) override;
    QString deviceName() const override { return m_url; }

    // How long connecting and each acknowledgement may take, in seconds.
    static constexpr double ConnectSeconds = 5;
    static constexpr double AnswerSeconds = 5;
    // How much longer than its line needs a device server may take to
    // close after the program stopped sending.
    static constexpr double HangUpSeconds = 5;
    // The longest a server's line is expected to need for what it holds.
    static constexpr double MaxBacklogSeconds = 300;
    // How long the server is given to read what its kernel took before the
    // program stops sending (at most; less when its line needs less).
    static constexpr double SettleSeconds = 1;

private:
    enum class Kind { Raw, Rfc2217 };
    enum class WaitEnd { Done, Stopped, Closed };

    void open();
    void close();
    // The failure, or an empty text once confirmed or stopped.
    QString drainAndHangUp();
    void stopDraining();
    // What the server has not taken (still here, or sent and not
    // acknowledged), as last seen while connected.
    int notTaken();
    QString wentAway();
    WaitEnd waitFor(const std::function<bool()> &done, double seconds, const QString &what);
    void cutOff();
    void sendLineSettings();
    void sendComPort(quint8 command, const QByteArray &value);
    void sendTelnet(quint8 verb, quint8 option);
    void send(const QByteArray &frame);
    // What a device server said before it hung up on a port that another
    // client holds, or an empty text.
    QString inUseBy() const;
    void onReadyRead();
    void decode(const QByteArray &bytes);
    void dataByte(char byte);
    void telnetOption(quint8 verb, quint8 option);
    void subnegotiation(const QByteArray &body);
    void pump();
    void pumpSoon();
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void throwIfFailed() const;
    bool live() const { return m_open && !m_cut && m_failure.isEmpty(); }

    QTcpSocket m_socket;
    QTimer m_pumpTimer;
    QString m_url;
    Kind m_kind = Kind::Raw;
    LineFormat m_line; // m_settings as read

    bool m_open = false;
    // A stop ended a wait: the connection is gone, the port stays open and
    // silent until its owner closes it.
    bool m_cut = false;
    // The connection failed or was lost; the reason.
    QString m_failure;
    QByteArray m_in;  // received data, Telnet removed
    QByteArray m_out; // data the program holds back (XOFF, not yet handed on)
    bool m_xoff = false;
    // The program has stopped sending and waits for the server to close.
    bool m_closing = false;
    bool m_peerClosed = false;
    // The output was discarded since the last bytes were queued.
    bool m_discarded = false;
    // The first bytes of the connection, whoever reads them.
    static constexpr int GreetingSize = 64;
    QByteArray m_greeting;
    // Host time at which the server's line will have carried all it got.
    double m_lineFree = 0;
    // Bytes the program gave to send on this connection.
    qint64 m_given = 0;
    int m_notTaken = 0;
    // rfc2217: the request sent behind the data while closing, and its answer.
    bool m_drainAsked = false;
    bool m_drainAnswered = false;

    // Telnet reading state.
    enum class Rx { Data, Iac, Verb, Sub, SubIac } m_rx = Rx::Data;
    quint8 m_verb = 0;
    QByteArray m_sub;
    bool m_comPortAgreed = false;
    bool m_comPortRefused = false;
    // COM port commands sent and not yet acknowledged, by command number.
    std::map<quint8, bool> m_unanswered;
};
