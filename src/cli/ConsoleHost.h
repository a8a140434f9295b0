#pragma once

#include "host/Host.h"

#include <QList>
#include <QStringList>

#include <functional>

// The host of the command line: messages go to standard error (the
// operator's information only without --quiet), yields sleep in the event
// loop, and an interrupt (Ctrl+C) becomes the same stop the status window's
// Cancel button asks for, delivered at the next yield so that no transfer is
// left half-way.
class ConsoleHost : public EventLoopHost
{
public:
    struct Message {
        QString text;
        MsgIcon icon;
        bool written = false;
    };

    explicit ConsoleHost(bool quiet);

    MsgAnswer message(const QString &text, MsgIcon icon, MsgButtons buttons,
                      const QString &title) override;
    void yield() override;

    // SIGINT and SIGTERM set a flag and nothing else; the yield acts on it.
    static void installInterruptHandlers();
    // The signal that asked for the stop (SIGINT, SIGTERM), 0 while none has.
    static int interruptSignal();

    // Asked at every yield once an interrupt has come, so that a stop cannot
    // be forgotten by a step that begins a new operation.
    std::function<void()> onInterrupt;
    // Runs before a message is written (the progress line clears itself).
    std::function<void()> beforeMessage;

    QList<Message> messages;

    // The device the command works on. Every line but those that tell of
    // success names it, so that a script that drives several controls
    // learns which one failed.
    QString port;
    // The texts that tell of success, written as the editor shows them.
    QStringList successes;

    // With --quiet only critical messages are written as they come; a run
    // that failed writes the others too once it is known to have failed
    // ("Auto Detect Failed", "Loop Test Timeout Failure ..." are warnings),
    // so that a quiet script still learns why.
    void writeWithheld();

private:
    void write(Message &m);

    bool m_quiet;
};
