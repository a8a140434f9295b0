/*
 * Records each message and writes it to standard error as a single line, prefixed with the port
 * unless it is a success text or already names the port. Signal handlers only store the signal
 * number, and each yield passes that flag on to onInterrupt.
 */
#include "cli/ConsoleHost.h"

#include <csignal>
#include <cstdio>

namespace
{
// 0 until SIGINT or SIGTERM arrives, then that signal's number; it is never reset.
volatile std::sig_atomic_t g_signal = 0;

extern "C" void onSignal(int signal)
{
    g_signal = signal;
}
} // namespace

ConsoleHost::ConsoleHost(bool quiet) : m_quiet(quiet) {}

MsgAnswer ConsoleHost::message(const QString &text, MsgIcon icon, MsgButtons buttons,
                               const QString &title)
{
    Q_UNUSED(title);
    // Kept even when quiet withholds it, so writeWithheld can write it later.
    messages.append({text, icon});
    if (!m_quiet || icon == MsgIcon::Critical)
        write(messages.last());
    // Nobody is there to answer.
    return safestAnswer(buttons);
}

void ConsoleHost::write(Message &m)
{
    if (beforeMessage)
        beforeMessage();
    // One line per message, whatever line breaks the text holds.
    QString line = m.text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Success texts are matched against the unflattened text, e.g. port "COM3" and "No answer"
    // gives "COM3: No answer".
    if (!port.isEmpty() && !successes.contains(m.text) && !line.contains(port))
        line = port + QStringLiteral(": ") + line;
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    // Keeps writeWithheld from writing it twice.
    m.written = true;
}

void ConsoleHost::writeWithheld()
{
    for (Message &m : messages)
        if (!m.written)
            write(m);
}

void ConsoleHost::yield()
{
    EventLoopHost::yield();
    // The stop runs here, outside the signal handler.
    if (g_signal != 0 && onInterrupt)
        onInterrupt();
}

void ConsoleHost::installInterruptHandlers()
{
#ifdef Q_OS_WIN
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
#else
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Restarted system calls: the event loop's poll wakes within its 10 ms
    // timer either way.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

int ConsoleHost::interruptSignal()
{
    return g_signal;
}
