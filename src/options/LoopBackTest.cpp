/*
 * Drives the loop-back test on the dialog's test port. chooseWay() asks the operator how to test.
 * run() opens the port and sends each character of the range in turn, yielding to the host until
 * the same character returns, and repeats whole passes until a stop. Every ending goes through
 * passed(), failed() or portFailed(), which tell the operator and close the port, so run() always
 * returns with the port closed. A stop request, or a port closed by anyone, counts as a pass.
 */
#include "options/LoopBackTest.h"

#include "host/Host.h"
#include "link/SerialPort.h"

#include <QScopedValueRollback>

#include <cmath>

namespace
{
// A character that has not come back is sent again after each silent
// second, five times at most.
const int MaxRepeats = 5;
// Each drain step throws away what has arrived and then waits this long; the drain ends after the
// first step in which nothing arrives.
const double DrainStepSeconds = 0.3;
} // namespace

LoopBackTest::LoopBackTest(SerialPort &port, Host &host) : m_port(port), m_host(host) {}

// Yes picks the control way and returns true, and Cancel returns false. No, or the 32 MP mode,
// leads to the plug notice, whose OK returns true with the plug way.
bool LoopBackTest::chooseWay(Host &host, bool rs422, Way *way)
{
    *way = Way::WithPlug;
    // In 32 MP mode the control cannot echo, so only the plug is left; the
    // plug notice still stands between the operator and the port.
    const MsgAnswer answer = rs422 ? MsgAnswer::No
                                   : host.message(QStringLiteral("Are we running the Loop Back "
                                                                 "Test through the Orvex "
                                                                 "Controller?"),
                                                  MsgIcon::Question, MsgButtons::YesNoCancel);
    if (answer == MsgAnswer::Yes)
        *way = Way::ThroughControl;
    if (answer != MsgAnswer::No)
        return answer == MsgAnswer::Yes;
    return host.message(QStringLiteral("Please make sure that you have a Loop Back Plug "
                                       "installed\r\n   on the serial port you are testing. "
                                       "Press OK to continue."),
                        MsgIcon::Information, MsgButtons::OkCancel) == MsgAnswer::Ok;
}

bool LoopBackTest::stopped() const
{
    // A closed port is a stop too, whoever closed it: nothing may read it now.
    return m_stopAsked || !m_port.portOpen();
}

LoopBackTest::Ending LoopBackTest::passed()
{
    m_host.message(QStringLiteral("Loop Test Passed"), MsgIcon::Exclamation);
    closeRegardless(m_port);
    return Ending::Passed;
}

LoopBackTest::Ending LoopBackTest::failed(Ending ending, qint64 goodCharacters)
{
    const QString text = ending == Ending::TimedOut
                             ? QStringLiteral("Loop Test Timeout Failure after ")
                             : QStringLiteral("Loop Test Failed after ");
    m_host.message(text + QLatin1Char(' ') + QString::number(goodCharacters) +
                       QStringLiteral(" characters"),
                   MsgIcon::Critical);
    closeRegardless(m_port);
    return ending;
}

LoopBackTest::Ending LoopBackTest::portFailed(const QString &text)
{
    closeRegardless(m_port);
    const QString device = m_port.deviceName();
    // The device name is prefixed unless the text already names it: "Access denied" on COM3 reads
    // "COM3: Access denied".
    m_host.message(text.contains(device) ? text : device + QStringLiteral(": ") + text,
                   MsgIcon::Critical);
    return Ending::PortFailed;
}

LoopBackTest::Ending LoopBackTest::run(Way way, int com, const QString &baud)
{
    // m_running is restored on every return and on a thrown SerialError. m_stopAsked is reset so
    // that a stop left over from an earlier run does not end this one at once.
    const QScopedValueRollback<bool> running(m_running, true);
    m_stopAsked = false;

    const bool control = way == Way::ThroughControl;
    const int first = control ? 'A' : 0;
    const int last = control ? 'Z' : 255;
    // 26 characters a pass through the control and 256 with the plug; used to count the good
    // characters across passes.
    const qint64 perPass = last - first + 1;
    auto wholeSecondsSince = [this](double start) { return std::floor(m_host.now() - start); };

    try {
        // Reopened so that the COM and settings set below apply.
        if (m_port.portOpen())
            m_port.setPortOpen(false);
        m_port.setCommPort(com);
        m_port.setSettings(baud + (control ? QStringLiteral(",e,7,1") : QStringLiteral(",n,8,1")));
        m_port.setPortOpen(true);
        // One character per input(), so a reply compares directly with the one-byte sent.
        m_port.setInputLen(1);
        if (control) {
            m_port.setInBufferCount(0);
            m_port.setOutBufferCount(0);
        }

        for (qint64 pass = 0;; ++pass) {
            if (showStatus)
                showStatus(QStringLiteral("Status: Loop Test # %1").arg(pass));
            for (int c = first; c <= last; ++c) {
                const QByteArray sent(1, char(c));
                m_port.output(sent);
                if (showSent)
                    showSent(sent);
                double start = m_host.now();
                int repeats = 0;
                for (;;) {
                    if (m_port.inBufferCount() > 0) {
                        const QByteArray got = m_port.input();
                        if (showReceived)
                            showReceived(got);
                        if (got == sent)
                            break;
                        // The count is the characters that came back right before this one.
                        // Through the control, a wrong reply to "C" in pass 2 gives 2 * 26 + 2 =
                        // 54.
                        return failed(Ending::Failed, pass * perPass + (c - first));
                    }
                    m_host.yield();
                    if (stopped())
                        return passed();
                    // floor counts whole seconds. After each silent second the character is sent
                    // again and the clock restarts; the fifth resend ends the test as a timeout,
                    // about five seconds after the first send.
                    if (wholeSecondsSince(start) >= 1) {
                        m_port.output(sent);
                        start = m_host.now();
                        if (++repeats == MaxRepeats)
                            return failed(Ending::TimedOut, pass * perPass + (c - first));
                    }
                }
            }
            if (control) {
                // The control's answer to "@" CR LF is not part of the test:
                // drop what comes until a pause passes quietly.
                m_port.output(QByteArrayLiteral("@\r\n"));
                do {
                    m_port.setInBufferCount(0);
                    const double start = m_host.now();
                    while (m_host.now() - start < DrainStepSeconds) {
                        m_host.yield();
                        if (stopped())
                            return passed();
                    }
                } while (m_port.inBufferCount() != 0);
            }
            if (stopped())
                return passed();
        }
    } catch (const SerialError &e) {
        return portFailed(e.text());
    }
}
