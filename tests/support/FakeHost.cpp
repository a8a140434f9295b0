#include "FakeHost.h"

#include <QDeadlineTimer>

FakeHost::FakeHost()
{
    Host::install(this);
}

FakeHost::~FakeHost() = default;

MsgAnswer FakeHost::message(const QString &text, MsgIcon icon, MsgButtons buttons,
                            const QString &title)
{
    messages.append({text, icon, buttons, title});
    if (whileShown)
        whileShown();
    if (!m_script.isEmpty())
        return m_script.takeFirst();
    if (buttons != MsgButtons::Ok)
        ++unscripted;
    return safestAnswer(buttons);
}

bool FakeHost::waitFor(const std::function<bool()> &until, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!until()) {
        if (deadline.hasExpired())
            return false;
        yield();
    }
    return true;
}

void FakeHost::yield()
{
    const double before = EventLoopHost::now();
    EventLoopHost::yield();
    // A yield that nothing woke sleeps its whole 10 ms; one cut short by
    // the port's activity is the line at work and keeps real time, and so
    // do the first idle yields after it: an answer that is merely slow (a
    // loaded machine, a sanitized control) still comes in real time.
    const double slept = EventLoopHost::now() - before;
    m_idleYields = slept >= 0.009 ? m_idleYields + 1 : 0;
    if (m_speedUp > 1 && m_idleYields > IdleYieldsInRealTime)
        m_skipped += slept * (m_speedUp - 1);
}

double FakeHost::now() const
{
    return EventLoopHost::now() + m_skipped;
}
