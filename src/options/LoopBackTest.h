#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class Host;
class SerialPort;

// Checks a serial connection character by character, pass after pass,
// through the control's echo or through a loop-back plug, until it is
// stopped or a character fails. Runs on the options dialog's test port and
// yields while it waits; the dialog shows the progress through the hooks.
class LoopBackTest
{
public:
    enum class Way {
        ThroughControl, // "A" to "Z" at 7 data bits, even parity; "@" CR LF after each pass
        WithPlug,       // every byte 0 to 255 at 8 data bits, no parity
    };
    enum class Ending { Passed, Failed, TimedOut, PortFailed };

    LoopBackTest(SerialPort &port, Host &host);

    // Asks the operator which way to test; in 32 MP mode only a plug can
    // serve, and nothing is asked. False when the operator cancels.
    static bool chooseWay(Host &host, bool rs422, Way *way);

    // "Status: Loop Test # n" at the start of each pass.
    std::function<void(const QString &)> showStatus;
    // The character just sent, and the one that came back.
    std::function<void(const QByteArray &)> showSent;
    std::function<void(const QByteArray &)> showReceived;

    // Runs until stop(), until somebody closes the port, or until a
    // character comes back wrong or not at all; tells the operator how it
    // ended. The port is closed on every ending, and no step reads or
    // writes it once it is closed.
    Ending run(Way way, int com, const QString &baud);
    // The Stop button, Apply, Cancel or Esc. The test ends at its next wait.
    void stop() { m_stopAsked = true; }
    bool isRunning() const { return m_running; }

private:
    bool stopped() const;
    Ending passed();
    Ending failed(Ending ending, qint64 goodCharacters);
    Ending portFailed(const QString &text);

    SerialPort &m_port;
    Host &m_host;
    bool m_stopAsked = false;
    bool m_running = false;
};
