#pragma once

#include "StubPort.h"

#include <functional>

// A port whose far end is a function: what is written goes to `answer`, and
// what it returns arrives at once. Closing drops what had arrived and not
// been read, as a real port does. Opening an open port and any use of a
// closed one are counted: the code under test promises neither.
class ScriptedPort : public StubPort
{
public:
    void setPortOpen(bool open) override
    {
        if (open && m_open)
            ++closedOrOpenMisuse;
        m_open = open;
        if (open)
            ++opens;
        else
            received.clear();
    }
    void output(const QByteArray &data) override
    {
        StubPort::output(data);
        if (answer)
            received += answer(data);
    }
    int inBufferCount() override
    {
        const int waiting = StubPort::inBufferCount();
        if (failAfterPolls >= 0 && --failAfterPolls < 0)
            throw SerialError(QStringLiteral("the device vanished"));
        return waiting;
    }
    QString deviceName() const override { return QStringLiteral("/dev/ttyTEST%1").arg(m_com); }

    std::function<QByteArray(const QByteArray &)> answer;
    // The poll of the input queue that throws, as a device unplugged
    // mid-run does; -1 for none.
    int failAfterPolls = -1;
    int opens = 0;
    int closedOrOpenMisuse = 0;

private:
    void use() override
    {
        if (!m_open)
            ++closedOrOpenMisuse;
    }
};
