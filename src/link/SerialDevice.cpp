#include "link/SerialDevice.h"

#include "link/DevicesInUse.h"
#include "link/LineFormat.h"
#include "link/NetworkPort.h"
#include "link/PortMap.h"
#include "link/SerialDevicePlatform.h"

#include <QAbstractEventDispatcher>
#include <QFileInfo>

#include <limits>
#include <utility>

SerialDevice::SerialDevice(const PortMap *map, QObject *parent)
    : StoredSettingsPort(parent), m_map(map)
{
    connect(&m_port, &QSerialPort::readyRead, this, &SerialPort::activity);
    connect(&m_port, &QSerialPort::bytesWritten, this, &SerialPort::activity);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialDevice::onError);
    m_wrote.setSingleShot(true);
    m_wrote.setInterval(0);
    connect(&m_wrote, &QTimer::timeout, this, &SerialPort::activity);
}

SerialDevice::~SerialDevice()
{
    // A network port is cut off by its own destructor, without waiting
    // for its server: nothing may yield inside a destructor.
    if (m_port.isOpen())
        m_port.close();
    DevicesInUse::release(this);
}

QString SerialDevice::deviceName() const
{
    const QString device = m_map ? m_map->device(m_com) : QString();
    return device.isEmpty() ? QStringLiteral("COM %1").arg(m_com) : device;
}

bool SerialDevice::parseSettings(const QString &text, LineSettings *out)
{
    const std::optional<LineFormat> line =
        LineFormat::parse(text, quint32(std::numeric_limits<qint32>::max()));
    if (!line)
        return false;
    // In the order LineFormat numbers them.
    static const QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                   QSerialPort::EvenParity, QSerialPort::MarkParity,
                                                   QSerialPort::SpaceParity};
    static const QSerialPort::StopBits stops[] = {QSerialPort::OneStop, QSerialPort::TwoStop,
                                                  QSerialPort::OneAndHalfStop};
    out->baud = qint32(line->baud);
    out->parity = parities[line->parity - 1];
    out->dataBits = QSerialPort::DataBits(line->dataBits);
    out->stopBits = stops[line->stopBits - 1];
    return true;
}

void SerialDevice::setSettings(const QString &settings)
{
    LineSettings line;
    if (!parseSettings(settings, &line))
        throw SerialError(
            QStringLiteral("%1: invalid line settings \"%2\"").arg(deviceName(), settings));
    m_settings = settings;
    m_line = line;
    if (m_onNetwork) {
        m_network->setSettings(settings);
        return;
    }
    if (m_port.isOpen()) {
        applyLine();
        // Qt writes back its whole cached line state, IXANY included.
        applyHandshaking();
    }
}

void SerialDevice::setHandshaking(int mode)
{
    m_handshaking = mode == 1 ? 1 : 0;
    if (m_onNetwork) {
        m_network->setHandshaking(m_handshaking);
        return;
    }
    if (m_port.isOpen())
        applyHandshaking();
}

void SerialDevice::applyLine()
{
    // QSerialPort keeps these for the next open when the port is closed and
    // applies them to the device when it is open.
    const bool ok = m_port.setBaudRate(m_line.baud) && m_port.setDataBits(m_line.dataBits) &&
                    m_port.setParity(m_line.parity) && m_port.setStopBits(m_line.stopBits);
    if (!ok && m_port.isOpen())
        throw SerialError(QStringLiteral("%1: the line settings \"%2\" were refused (%3)")
                              .arg(deviceName(), m_settings, m_port.errorString()));
}

void SerialDevice::applyHandshaking()
{
    const bool ok = m_port.setFlowControl(m_handshaking == 1 ? QSerialPort::SoftwareControl
                                                             : QSerialPort::NoFlowControl);
    if (!m_port.isOpen())
        return;
    QString reason = m_port.errorString();
    if (ok &&
        (m_handshaking == 0 || SerialDevicePlatform::resumeOnlyOnXon(m_port.handle(), &reason)))
        return;
    throw SerialError(
        QStringLiteral("%1: the handshaking could not be set (%2)").arg(deviceName(), reason));
}

void SerialDevice::setPortOpen(bool open)
{
    if (open) {
        if (!portOpen())
            this->open();
        return;
    }
    if (m_onNetwork) {
        m_onNetwork = false;
        DevicesInUse::release(this);
        m_network->setPortOpen(false);
        return;
    }
    if (!m_port.isOpen())
        return;
    // What is still queued (the closing "BYE") goes to the operating system
    // first; QSerialPort would drop it. A stopped line (XOFF held) cannot
    // take it, and then it is dropped as before.
    if (m_failure.isEmpty()) {
        writeQueued();
        while (m_port.bytesToWrite() > 0) {
            const qint64 before = m_port.bytesToWrite();
            m_port.flush();
            if (m_port.bytesToWrite() >= before)
                break;
        }
    }
    if (m_failure.isEmpty())
        SerialDevicePlatform::drainOutput(m_port.handle(), 2000);
    m_port.close();
    m_queued.clear();
    DevicesInUse::release(this);
    m_failure.clear();
}

void SerialDevice::open()
{
    const QString device = m_map ? m_map->device(m_com) : QString();
    if (device.isEmpty())
        throw SerialError(QStringLiteral("COM %1: no such port").arg(m_com));
    // Checked before the line is touched: the holder's settings stay as
    // they are.
    const QString refusal = DevicesInUse::refusal(device, this);
    if (!refusal.isEmpty())
        throw SerialError(refusal);
    if (NetworkPort::isNetworkDevice(device)) {
        openNetwork(device);
        return;
    }
    m_port.setPortName(device);
    SerialDevicePlatform::Line line;
    line.baud = m_line.baud;
    line.dataBits = int(m_line.dataBits);
    line.parity = m_line.parity == QSerialPort::EvenParity  ? 'e'
                  : m_line.parity == QSerialPort::OddParity ? 'o'
                                                            : 'n';
    line.stopBits = m_line.stopBits == QSerialPort::TwoStop ? 2 : 1;
    line.xonXoff = m_handshaking == 1;
    bool held = false;
    const QByteArray previous = SerialDevicePlatform::presetLine(device, line, &held);
    if (held)
        throw SerialError(QStringLiteral("%1 is in use by another program").arg(device));
    applyLine();
    m_port.setFlowControl(m_handshaking == 1 ? QSerialPort::SoftwareControl
                                             : QSerialPort::NoFlowControl);
    m_failure.clear();
    if (!m_port.open(QIODevice::ReadWrite)) {
        // Held by a program that keeps only a lock file: its line goes back
        // as it was.
        SerialDevicePlatform::restoreLine(device, previous);
        throwOpenError();
    }
    if (!SerialDevicePlatform::lockDevice(m_port.handle())) {
        m_port.close();
        throw SerialError(QStringLiteral("%1 is in use by another program").arg(device));
    }
    try {
        applyHandshaking();
    } catch (...) {
        m_port.close();
        throw;
    }
    m_port.clearError();
    m_queued.clear();
    // Every pass of the event loop writes what output() queued, whoever
    // runs it (a transfer's yield, a message box, a test's wait).
    if (QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance()) {
        connect(loop, &QAbstractEventDispatcher::aboutToBlock, this,
                &SerialDevice::writeQueuedOnPass, Qt::UniqueConnection);
        connect(loop, &QAbstractEventDispatcher::awake, this, &SerialDevice::writeQueuedOnPass,
                Qt::UniqueConnection);
    }
    DevicesInUse::hold(device, this, m_user);
}

void SerialDevice::openNetwork(const QString &device)
{
    if (!m_network) {
        m_network = std::make_unique<NetworkPort>();
        connect(m_network.get(), &SerialPort::activity, this, &SerialPort::activity);
        m_network->setStopQuery([this] { return stopAsked(); });
    }
    m_network->setAddress(device);
    m_network->setCommPort(m_com);
    m_network->setSettings(m_settings);
    m_network->setHandshaking(m_handshaking);
    m_network->setInputLen(m_inputLen);
    m_onNetwork = true;
    DevicesInUse::hold(device, this, m_user);
    try {
        m_network->setPortOpen(true);
    } catch (...) {
        m_onNetwork = false;
        DevicesInUse::release(this);
        throw;
    }
    // Closed while it waited for the server (the options dialog's Stop):
    // nothing is left open.
    if (!m_network->portOpen() && m_onNetwork) {
        m_onNetwork = false;
        DevicesInUse::release(this);
    }
}

void SerialDevice::throwOpenError()
{
    const QString device = deviceName();
    const QSerialPort::SerialPortError error = m_port.error();
    const QString detail = m_port.errorString();
    m_port.clearError();
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        throw SerialError(QStringLiteral("%1: no such device").arg(device));
    case QSerialPort::PermissionError:
        // Qt says "permission" both for a refused open and for a device that
        // another program holds (its lock file or exclusive mode). A lock
        // file can outlive its device, or name one that never was there.
        if (!QFileInfo::exists(device))
            throw SerialError(QStringLiteral("%1: no such device").arg(device));
        if (SerialDevicePlatform::accessDenied(device))
            throw SerialError(
                QStringLiteral("%1: permission denied (is the user in the dialout group?)")
                    .arg(device));
        throw SerialError(QStringLiteral("%1 is in use by another program").arg(device));
    case QSerialPort::OpenError:
        throw SerialError(QStringLiteral("%1 is already open").arg(device));
    default:
        if (!QFileInfo::exists(device))
            throw SerialError(QStringLiteral("%1: no such device").arg(device));
        throw SerialError(QStringLiteral("%1: cannot be opened (%2)").arg(device, detail));
    }
}

bool SerialDevice::portOpen() const
{
    if (m_onNetwork)
        return m_network->portOpen();
    return m_port.isOpen();
}

void SerialDevice::onError(QSerialPort::SerialPortError error)
{
    // Qt's own text for these often carries a stale system error ("Inappropriate
    // ioctl for device" for a hung-up pseudo-terminal), so the kind speaks.
    QString reason;
    switch (error) {
    case QSerialPort::ResourceError:
        reason = QStringLiteral("the device was disconnected");
        break;
    case QSerialPort::ReadError:
        reason = QStringLiteral("the device could not be read");
        break;
    case QSerialPort::WriteError:
        reason = QStringLiteral("the device could not be written");
        break;
    default:
        break;
    }
    if (!reason.isEmpty() && m_port.isOpen() && m_failure.isEmpty()) {
        // Qt also reports a read that found the bytes gone (the far end
        // flushed the line between the wake-up and the read); the port
        // carries on then.
        if (SerialDevicePlatform::lineGone(m_port.handle()))
            m_failure = reason;
        else
            m_port.clearError();
    }
    emit activity();
}

void SerialDevice::throwIfFailed() const
{
    if (!m_failure.isEmpty())
        throw SerialError(
            QStringLiteral("%1: the connection was lost (%2)").arg(deviceName(), m_failure));
}

void SerialDevice::setInputLen(int length)
{
    m_inputLen = length;
    if (m_onNetwork)
        m_network->setInputLen(length);
}

QByteArray SerialDevice::input()
{
    if (m_onNetwork)
        return m_network->input();
    throwIfFailed();
    if (!m_port.isOpen())
        return QByteArray();
    return m_inputLen > 0 ? m_port.read(m_inputLen) : m_port.readAll();
}

void SerialDevice::output(const QByteArray &data)
{
    if (m_onNetwork)
        return m_network->output(data);
    throwIfFailed();
    if (!m_port.isOpen())
        throw SerialError(QStringLiteral("%1: the port is not open").arg(deviceName()));
    // The bytes wait for the next pass of the event loop, as they would in
    // QSerialPort's queue, and a stop before it discards them all the same.
    // QSerialPort turns its write notifier on and off around every write,
    // three more wake-ups of the loop for each Xmodem block; the pass
    // writes them straight to the driver instead. Behind bytes QSerialPort
    // still holds (the driver was full), they join its queue.
    if (!m_queued.isEmpty() || m_port.bytesToWrite() == 0) {
        m_queued += data;
        return;
    }
    if (m_port.write(data) != data.size())
        throw SerialError(QStringLiteral("%1: %2").arg(deviceName(), m_port.errorString()));
}

bool SerialDevice::writeQueued()
{
    if (m_queued.isEmpty() || !m_port.isOpen() || !m_failure.isEmpty())
        return false;
    const QByteArray data = std::exchange(m_queued, {});
    const qint64 done = qMax<qint64>(
        0, SerialDevicePlatform::writeNow(m_port.handle(), data.constData(), data.size()));
    // What the driver did not take now (or a failed write, which
    // QSerialPort then reports) goes through QSerialPort.
    const qint64 rest = data.size() - done;
    if (rest > 0 && m_port.write(data.constData() + done, rest) != rest) {
        m_failure = QStringLiteral("the device could not be written");
        emit activity();
        return false;
    }
    return done > 0;
}

void SerialDevice::writeQueuedOnPass()
{
    if (writeQueued())
        m_wrote.start();
}

void SerialDevice::sendQueued()
{
    // The caller waits for an answer next: "bytes left" would only cost
    // it one more pass of the event loop.
    if (!m_onNetwork)
        writeQueued();
}

int SerialDevice::inBufferCount()
{
    if (m_onNetwork)
        return m_network->inBufferCount();
    throwIfFailed();
    return m_port.isOpen() ? int(m_port.bytesAvailable()) : 0;
}

void SerialDevice::setInBufferCount(int count)
{
    if (m_onNetwork)
        return m_network->setInBufferCount(count);
    throwIfFailed();
    if (count == 0 && m_port.isOpen())
        m_port.clear(QSerialPort::Input);
}

int SerialDevice::outBufferCount()
{
    if (m_onNetwork)
        return m_network->outBufferCount();
    throwIfFailed();
    if (!m_port.isOpen())
        return 0;
    return int(m_queued.size() + m_port.bytesToWrite()) +
           SerialDevicePlatform::osOutputQueue(m_port.handle());
}

void SerialDevice::setOutBufferCount(int count)
{
    if (m_onNetwork)
        return m_network->setOutBufferCount(count);
    throwIfFailed();
    if (count != 0)
        return;
    m_queued.clear();
    if (m_port.isOpen())
        m_port.clear(QSerialPort::Output);
}
