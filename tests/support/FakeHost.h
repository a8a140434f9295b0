#pragma once

#include "host/Host.h"

#include <QList>

#include <functional>
#include <QString>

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
    // Yields until `until` holds or `ms` pass; false on the deadline.
    bool waitFor(const std::function<bool()> &until, int ms);

    // Runs while a message is up, as events do under a real message box.
    std::function<void()> whileShown;
    QList<Message> messages;
    int unscripted = 0;

private:
    QList<MsgAnswer> m_script;
};
