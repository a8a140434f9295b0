#pragma once

#include <QString>

#include <functional>

class Host;
class SerialPort;

// Finds the baud rate at which the control answers on the chosen port: the
// rates of the options dialog's list from the slowest upward, one probe
// ("A" must come back) and about a second for the answer each. Runs on the
// dialog's test port and yields while it waits.
class BaudRateSearch
{
public:
    enum class Ending {
        Found,         // the rate under test answered
        Failed,        // no rate answered
        Canceled,      // cancelled while waiting for an answer
        CanceledQuiet, // cancelled between two rates: no message
        PortFailed,
    };

    static constexpr int RateCount = 9;

    BaudRateSearch(SerialPort &port, Host &host);

    // Puts list entry `index` (0 "300" to 8 "115200") in force and returns
    // the baud rate text now in force.
    std::function<QString(int index)> selectRate;
    // Called once the search is over, before the operator is told how it
    // ended, so that the window no longer offers to cancel it.
    std::function<void()> ended;

    // Searches on COM `com`; the rate last tried stays selected. Tells the
    // operator how it ended; the port is closed on every ending.
    Ending run(int com);
    // A second click on the button. The search ends at its next wait.
    void cancel() { m_cancelAsked = true; }
    bool isRunning() const { return m_running; }

private:
    bool canceled() const;
    Ending ending(Ending e, const QString &text);
    void openAt(const QString &baud);

    SerialPort &m_port;
    Host &m_host;
    bool m_cancelAsked = false;
    bool m_running = false;
};
