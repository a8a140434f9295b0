#pragma once

#include "link/SerialPort.h"

#include <QSerialPort>
#include <QTimer>

#include <memory>

class NetworkPort;
class PortMap;

// The CNC port on a real serial device (or a pseudo-terminal), through
// QSerialPort. COM 1 to COM 4 reach the devices that the port map names.
//
// Line settings, handshaking and the device are applied when the port
// opens: a pseudo-terminal refuses 7 data bits or even parity once open.
// While the port is open a change of settings or handshaking takes effect
// at once.
//
// Once the device fails while open (the other end vanished), every read,
// write and count throws SerialError naming the port, so that a transfer
// loop ends instead of waiting for bytes that will never move. Closing
// always works.
//
// A device named socket://HOST:PORT or rfc2217://HOST:PORT is a device
// server on the network: the port then hands every call, from the opening
// to the closing, to a NetworkPort (see NetworkPort.h), and the callers
// cannot tell the difference.
class SerialDevice : public StoredSettingsPort
{
    Q_OBJECT
public:
    explicit SerialDevice(const PortMap *map, QObject *parent = nullptr);
    ~SerialDevice() override;

    void setSettings(const QString &settings) override;
    void setHandshaking(int mode) override;
    void setPortOpen(bool open) override;
    bool portOpen() const override;
    void setInputLen(int length) override;
    QByteArray input() override;
    void output(const QByteArray &data) override;
    void sendQueued() override;
    int inBufferCount() override;
    void setInBufferCount(int count) override;
    int outBufferCount() override;
    void setOutBufferCount(int count) override;
    QString deviceName() const override;

    // What this port is for, as another port of the program that finds the
    // device taken names it: "a transfer to the control".
    void setUser(const QString &user) { m_user = user; }

private:
    struct LineSettings {
        qint32 baud = 9600;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::DataBits dataBits = QSerialPort::Data8;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    };
    static bool parseSettings(const QString &text, LineSettings *out);

    void open();
    void openNetwork(const QString &device);
    void applyLine();
    void applyHandshaking();
    void throwIfFailed() const;
    [[noreturn]] void throwOpenError();
    void onError(QSerialPort::SerialPortError error);
    // Hands what output() took to the driver; true when bytes went
    // straight to it. Run on every pass of the event loop, which then says
    // "bytes left" (writeQueuedOnPass), and by sendQueued().
    bool writeQueued();
    void writeQueuedOnPass();

    const PortMap *m_map;
    QSerialPort m_port;
    // What output() took and no pass of the event loop has written yet;
    // while it holds anything, QSerialPort's own queue is empty.
    QByteArray m_queued;
    // Says, on the next pass, that written bytes left (QSerialPort's
    // bytesWritten, for the bytes that did not go through it).
    QTimer m_wrote;
    LineSettings m_line; // m_settings as read
    // Set when the device failed while open; cleared by closing.
    QString m_failure;
    QString m_user = QStringLiteral("another port of NCOrvex");
    // The backing for a network device, kept from its first use on; it
    // serves the calls while m_onNetwork.
    std::unique_ptr<NetworkPort> m_network;
    bool m_onNetwork = false;
};
