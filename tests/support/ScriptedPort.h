#pragma once

#include "link/SerialPort.h"

#include <functional>

// A port whose far end is a function: what is written goes to `answer`, and
// what it returns arrives at once. Closing drops what had arrived and not
// been read, as a real port does. Opening an open port and any use of a
// closed one are counted: the code under test promises neither.
class ScriptedPort : public SerialPort
{
public:
    void setCommPort(int port) override { m_com = port; }
    int commPort() const override { return m_com; }
    void setSettings(const QString &s) override { m_settings = s; }
    QString settings() const override { return m_settings; }
    void setHandshaking(int mode) override { m_handshaking = mode; }
    int handshaking() const override { return m_handshaking; }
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
    bool portOpen() const override { return m_open; }
    void setInputLen(int length) override { m_inputLen = length; }
    int inputLen() const override { return m_inputLen; }
    QByteArray input() override
    {
        use();
        const QByteArray out = m_inputLen == 1 ? received.left(1) : received;
        received.remove(0, out.size());
        return out;
    }
    void output(const QByteArray &data) override
    {
        use();
        sent += data;
        if (answer)
            received += answer(data);
    }
    int inBufferCount() override
    {
        use();
        if (failAfterPolls >= 0 && --failAfterPolls < 0)
            throw SerialError(QStringLiteral("the device vanished"));
        return int(received.size());
    }
    void setInBufferCount(int) override
    {
        use();
        received.clear();
    }
    int outBufferCount() override
    {
        use();
        return 0;
    }
    void setOutBufferCount(int) override { use(); }
    QString deviceName() const override { return QStringLiteral("/dev/ttyTEST%1").arg(m_com); }

    std::function<QByteArray(const QByteArray &)> answer;
    QByteArray received;
    QByteArray sent;
    // The poll of the input queue that throws, as a device unplugged
    // mid-run does; -1 for none.
    int failAfterPolls = -1;
    int opens = 0;
    int closedOrOpenMisuse = 0;

private:
    void use()
    {
        if (!m_open)
            ++closedOrOpenMisuse;
    }

    int m_com = 1;
    QString m_settings;
    int m_handshaking = 0;
    bool m_open = false;
    int m_inputLen = 0;
};
