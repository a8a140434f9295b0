#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <stdexcept>

// A port that cannot be opened or set up, or that failed while open (the
// device vanished). The text names the device and the reason; the operation
// that catches it reports it and cleans up.
class SerialError : public std::runtime_error
{
public:
    explicit SerialError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text)
    {
    }
    QString text() const { return m_text; }

private:
    QString m_text;
};

// The members of the serial control that the program uses, and no others.
// Reception is by polling. Characters are bytes (0 to 255).
class SerialPort : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~SerialPort() override = default;

    // 1 to 4; selects the device the port map names for COM n.
    virtual void setCommPort(int port) = 0;
    virtual int commPort() const = 0;
    // "baud,parity,data,stop", e.g. "9600,e,7,1" or "38400,n,8,1". Applied
    // when the port opens (and at once when it is already open).
    virtual void setSettings(const QString &settings) = 0;
    virtual QString settings() const = 0;
    // 0 none, 1 XON/XOFF: output pauses on XOFF (19) and resumes only on XON (17).
    virtual void setHandshaking(int mode) = 0;
    virtual int handshaking() const = 0;
    // Opening throws SerialError naming the device and the reason.
    virtual void setPortOpen(bool open) = 0;
    virtual bool portOpen() const = 0;
    // 0: Input returns everything waiting; 1: at most one byte.
    virtual void setInputLen(int length) = 0;
    virtual int inputLen() const = 0;
    // Returns and removes received bytes; empty when none wait; never waits.
    virtual QByteArray input() = 0;
    // Queues the bytes and returns at once.
    virtual void output(const QByteArray &data) = 0;
    // Hands what output() queued to the line now rather than on the next
    // pass of the event loop, before which a stop could still discard it.
    // Only for a caller that has looked for the stop with no event run
    // since (none can have asked for one), and that waits for an answer
    // next.
    virtual void sendQueued() {}
    virtual int inBufferCount() = 0;
    // Only 0 is meaningful: discards what was received and not read.
    virtual void setInBufferCount(int count) = 0;
    // Bytes queued and not yet sent, the operating system's queue included.
    virtual int outBufferCount() = 0;
    // Only 0 is meaningful: discards what is queued.
    virtual void setOutBufferCount(int count) = 0;

    // The device behind the port (for messages).
    virtual QString deviceName() const = 0;

    // The operator's stop, as the operations poll it. A port that must wait
    // on its own (a connection to a device server, its answers) gives up the
    // wait once this says true; it then stays open but cut off, so nothing
    // more reaches the control, and the caller's next poll of the stop
    // closes it. Without a query a wait ends only on its own timeout.
    void setStopQuery(std::function<bool()> query) { m_stopQuery = std::move(query); }
    bool stopAsked() const { return m_stopQuery && m_stopQuery(); }

signals:
    // Something happened on the port (bytes arrived or left, an error);
    // a yielding loop wakes up on it.
    void activity();

private:
    std::function<bool()> m_stopQuery;
};

// A port whose COM number, settings text, handshaking and input length read
// back as they were set. A port that acts on a change overrides the setter
// and keeps the value here all the same. A port never set up reads as COM 1,
// "9600,n,8,1", no handshaking, all input at once.
class StoredSettingsPort : public SerialPort
{
    Q_OBJECT
public:
    using SerialPort::SerialPort;

    void setCommPort(int port) override { m_com = port; }
    int commPort() const override { return m_com; }
    void setSettings(const QString &settings) override { m_settings = settings; }
    QString settings() const override { return m_settings; }
    void setHandshaking(int mode) override { m_handshaking = mode; }
    int handshaking() const override { return m_handshaking; }
    void setInputLen(int length) override { m_inputLen = length; }
    int inputLen() const override { return m_inputLen; }

protected:
    int m_com = 1;
    QString m_settings = QStringLiteral("9600,n,8,1");
    int m_handshaking = 0;
    int m_inputLen = 0;
};

// Closes `port` where a failure can change nothing: a port that vanished is
// as closed as it gets.
inline void closeRegardless(SerialPort &port)
{
    try {
        port.setPortOpen(false);
    } catch (const SerialError &) {
    }
}
