/*
 * Searches for the baud rate a device answers at by trying the rates of selectRate in order. At
 * each rate the port opens with even parity, seven data bits and one stop bit, sends "A" and waits
 * up to a second for a byte; an "A" back ends the search as found, after "@\r\n" is sent.
 * Otherwise it reopens at the next rate and drains the line before probing again. Every ending
 * closes the port and calls ended if set, and cancellation is polled between host yields.
 */
#include "options/BaudRateSearch.h"

#include "host/Host.h"
#include "link/SerialPort.h"

#include <QScopedValueRollback>

#include <cmath>

namespace
{
const double DrainStepSeconds = 0.2;
} // namespace

BaudRateSearch::BaudRateSearch(SerialPort &port, Host &host) : m_port(port), m_host(host) {}

bool BaudRateSearch::canceled() const
{
    // Nothing may read a port that somebody else closed.
    return m_cancelAsked || !m_port.portOpen();
}

// Failures and cancels all end here, so the port is closed and ended fires once; an empty text
// shows no message.
BaudRateSearch::Ending BaudRateSearch::ending(Ending e, const QString &text)
{
    closeRegardless(m_port);
    if (ended)
        ended();
    if (!text.isEmpty())
        m_host.message(text, e == Ending::PortFailed ? MsgIcon::Critical : MsgIcon::Exclamation);
    return e;
}

void BaudRateSearch::openAt(const QString &baud)
{
    m_port.setSettings(baud + QStringLiteral(",e,7,1"));
    m_port.setPortOpen(true);
}

BaudRateSearch::Ending BaudRateSearch::run(int com)
{
    // Restored to its old value on any return or thrown SerialError.
    const QScopedValueRollback<bool> running(m_running, true);
    m_cancelAsked = false;

    try {
        int index = 0;
        QString baud = selectRate(index);
        if (m_port.portOpen())
            m_port.setPortOpen(false);
        m_port.setCommPort(com);
        openAt(baud);
        m_port.setInputLen(1);
        m_port.setInBufferCount(0);
        m_port.setOutBufferCount(0);

        for (;;) {
            m_port.output(QByteArrayLiteral("A"));
            const double start = m_host.now();
            // The floor keeps it waiting until a whole second has passed since the probe.
            while (m_port.inBufferCount() == 0 && std::floor(m_host.now() - start) < 1) {
                m_host.yield();
                if (canceled())
                    return ending(Ending::Canceled, QStringLiteral("Auto Detect Canceled"));
            }
            // A garbled byte from a line at the wrong rate is no answer.
            if (m_port.input() == "A") {
                m_port.output(QByteArrayLiteral("@\r\n"));
                if (ended)
                    ended();
                m_host.message(QStringLiteral("Auto Detect Successful"), MsgIcon::Exclamation);
                closeRegardless(m_port);
                return Ending::Found;
            }
            m_port.setPortOpen(false);
            // Indexes 0 to RateCount - 1 are each tried once before the search fails.
            if (index >= RateCount - 1)
                return ending(Ending::Failed, QStringLiteral("Auto Detect Failed"));
            baud = selectRate(++index);
            openAt(baud);
            // Whatever the last rate left on the line goes before the next probe.
            do {
                m_port.setInBufferCount(0);
                m_port.setOutBufferCount(0);
                const double pauseStart = m_host.now();
                // Each pass waits DrainStepSeconds; the outer loop repeats while bytes still
                // arrive.
                while (m_host.now() - pauseStart < DrainStepSeconds) {
                    m_host.yield();
                    if (canceled())
                        return ending(Ending::CanceledQuiet, QString());
                }
            } while (m_port.inBufferCount() != 0);
        }
    } catch (const SerialError &e) {
        const QString device = m_port.deviceName();
        // The device name is put in front unless the error text already contains it.
        return ending(Ending::PortFailed, e.text().contains(device)
                                              ? e.text()
                                              : device + QStringLiteral(": ") + e.text());
    }
}
