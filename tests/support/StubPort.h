#pragma once

#include "link/SerialPort.h"

// A port whose far end is the test: the set-up reads back as it was set,
// Input hands over what the test put in `received`, and what the program
// writes collects in `sent`. What opening does, and any answer, is left to
// each fake.
class StubPort : public StoredSettingsPort
{
public:
    bool portOpen() const override { return m_open; }
    QByteArray input() override
    {
        use();
        const QByteArray out = m_inputLen > 0 ? received.left(m_inputLen) : received;
        received.remove(0, out.size());
        return out;
    }
    void output(const QByteArray &data) override
    {
        use();
        sent += data;
    }
    int inBufferCount() override
    {
        use();
        return int(received.size());
    }
    void setInBufferCount(int) override
    {
        use();
        received.clear();
    }
    // Written bytes leave at once.
    int outBufferCount() override
    {
        use();
        return 0;
    }
    void setOutBufferCount(int) override { use(); }

    QByteArray received;
    QByteArray sent;

protected:
    // Every use of the line comes here first: a fake whose code under test
    // must use it only while open checks that here.
    virtual void use() {}

    bool m_open = false;
};
