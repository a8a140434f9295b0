#pragma once

#include "link/SerialPort.h"

#include <QElapsedTimer>
#include <QTimer>

class ControlCore;

// A serial port as a real one behaves, in real time, wired to the control
// core of the simulated control. What a pseudo-terminal cannot show:
// - the line carries baud / 10 characters a second;
// - OutBufferCount is the driver's queue, falling only as the line takes
//   bytes;
// - the UART holds a 16-byte transmit FIFO that the driver keeps topped up;
//   with handshaking on, the control's XOFF stops the driver, the FIFO still
//   empties onto the line, and XON starts it again. XON and XOFF never reach
//   Input.
// The control's answers arrive as the byte that drew them is received (their
// own transit time is left out, so the figure for bytes past XOFF is the
// FIFO's alone).
class ModelPort : public StoredSettingsPort
{
    Q_OBJECT
public:
    ModelPort(ControlCore &core, int lineBaud, int fifoSize = 16, QObject *parent = nullptr);
    ~ModelPort() override;

    void setPortOpen(bool open) override;
    bool portOpen() const override { return m_open; }
    QByteArray input() override;
    void output(const QByteArray &data) override;
    int inBufferCount() override;
    void setInBufferCount(int count) override;
    int outBufferCount() override;
    void setOutBufferCount(int count) override;
    QString deviceName() const override { return QStringLiteral("modelled port"); }

    // Bytes that reached the control while it held XOFF: the most in one
    // stop, and in all.
    qint64 maxPastXoff() const { return m_maxPastXoff; }
    qint64 pastXoff() const { return m_pastXoffTotal; }
    qint64 xoffs() const { return m_xoffs; }
    qint64 delivered() const { return m_delivered; }
    // Processor time the model itself spent, to be set apart from the
    // program's.
    double modelCpuSeconds() const { return m_modelCpu; }

private:
    double clock() const;
    void advance();
    void take(const QByteArray &answer);
    void tick();

    ControlCore &m_core;
    double m_charTime;
    int m_fifoSize;
    QElapsedTimer m_clock;
    QTimer m_timer;

    bool m_open = false;

    QByteArray m_queue; // the driver's queue; its first m_fifo bytes are in the FIFO
    qsizetype m_head = 0;
    int m_fifo = 0;
    double m_lineTime = 0; // the line has been played up to here
    bool m_stopped = false;
    QByteArray m_input;

    qint64 m_pastXoff = 0;
    qint64 m_maxPastXoff = 0;
    qint64 m_pastXoffTotal = 0;
    qint64 m_xoffs = 0;
    qint64 m_delivered = 0;
    double m_modelCpu = 0;
};
