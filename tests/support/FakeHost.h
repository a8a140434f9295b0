#pragma once

#include "host/Host.h"

#include <QList>

#include <QString>
#include <functional>

// A host whose messages are recorded and answered from a script. An
// unscripted question is answered with the safest choice (Cancel, else No,
// else Ok) and the test can see that it happened.
class FakeHost : public EventLoopHost
{
public:
    struct Message {
        QString text;
        MsgIcon icon;
        MsgButtons buttons;
        QString title;
    };

    FakeHost();
    ~FakeHost() override;

    MsgAnswer message(const QString &text, MsgIcon icon, MsgButtons buttons,
                      const QString &title) override;

    void answer(MsgAnswer a) { m_script.append(a); }

    // The program's clock (now()) runs `factor` times faster once yields
    // have found nothing to do for a tenth of a second, and at the wall
    // clock's pace while the line is busy: a row that waits out one of the program's timeouts (the
    // probe's second, a 30 s silence, the 2 s pause before a DNC) costs a fraction of it, and an
    // answer that arrives is still seen in the same real time. 1 (the default) is the wall clock.
    // The rows that prove a timeout keep the wall clock.
    void setIdleSpeedUp(double factor) { m_speedUp = factor; }
    void yield() override;
    double now() const override;
    // Yields until `until` holds or `ms` pass; false on the deadline.
    bool waitFor(const std::function<bool()> &until, int ms);

    // Runs while a message is up, as events do under a real message box.
    std::function<void()> whileShown;
    QList<Message> messages;
    int unscripted = 0;

private:
    QList<MsgAnswer> m_script;
    static constexpr int IdleYieldsInRealTime = 10;
    double m_speedUp = 1;
    double m_skipped = 0;
    int m_idleYields = 0;
};
