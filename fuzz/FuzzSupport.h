#pragma once

// What every fuzz target shares: the input read as a stream of choices, a
// host whose clock jumps instead of waiting, a port whose far end plays the
// input, and a scratch folder for the files a target writes.

#include "host/Host.h"
#include "link/SerialPort.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

// A property the target holds the code to: broken, the run stops here, which
// libFuzzer reports as a crash with the input and the replay as a failure.
#define FUZZ_CHECK(cond)                                                                      \
    do {                                                                                      \
        if (!(cond)) {                                                                        \
            std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #cond);            \
            std::abort();                                                                     \
        }                                                                                     \
    } while (false)

namespace Fuzz
{

// The input, consumed from the front.
class Input
{
public:
    Input(const uint8_t *data, size_t size)
        : m_bytes(reinterpret_cast<const char *>(data), qsizetype(size))
    {
    }
    bool atEnd() const { return m_pos >= m_bytes.size(); }
    qsizetype left() const { return m_bytes.size() - m_pos; }
    // 0 once the input is used up.
    quint8 byte() { return atEnd() ? 0 : quint8(m_bytes.at(m_pos++)); }
    bool flag() { return byte() & 1; }
    QByteArray take(qsizetype count)
    {
        const QByteArray out = m_bytes.mid(m_pos, count);
        m_pos += out.size();
        return out;
    }
    QByteArray rest() { return take(left()); }

private:
    QByteArray m_bytes;
    qsizetype m_pos = 0;
};

// No event loop and no waiting: each yield moves the clock on by `step`
// seconds, so that every timeout of the code under test passes in a few
// turns. Messages are counted and answered with the safest choice.
class JumpHost : public Host
{
public:
    void yield() override
    {
        m_now += step;
        if (onYield)
            onYield();
    }
    double now() const override { return m_now; }
    MsgAnswer message(const QString &text, MsgIcon, MsgButtons buttons,
                      const QString &) override
    {
        ++messages;
        lastMessage = text;
        switch (buttons) {
        case MsgButtons::Ok:
            return MsgAnswer::Ok;
        case MsgButtons::YesNo:
            return MsgAnswer::No;
        default:
            return MsgAnswer::Cancel;
        }
    }

    double step = 0.25;
    std::function<void()> onYield;
    int messages = 0;
    QString lastMessage;

private:
    double m_now = 1000;
};

// A port whose far end is the fuzz input: each write, and each yield the
// target passes on through release(), lets the next piece of the input
// arrive. A piece is one length byte (0 to 31) and that many bytes. Once the
// input is used up, nothing more arrives: the control has gone silent.
class ScriptPort : public SerialPort
{
public:
    explicit ScriptPort(Input &input) : m_input(input) {}

    void release()
    {
        if (!m_input.atEnd())
            received += m_input.take(m_input.byte() & 31);
    }
    bool silent() const { return m_input.atEnd() && received.isEmpty(); }

    void setCommPort(int port) override { m_com = port; }
    int commPort() const override { return m_com; }
    void setSettings(const QString &s) override { m_settings = s; }
    QString settings() const override { return m_settings; }
    void setHandshaking(int mode) override { m_handshaking = mode; }
    int handshaking() const override { return m_handshaking; }
    void setPortOpen(bool open) override
    {
        m_open = open;
        if (!open)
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
        sentBytes += data.size();
        release();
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
    int outBufferCount() override
    {
        use();
        return 0;
    }
    void setOutBufferCount(int) override { use(); }
    QString deviceName() const override { return QStringLiteral("/dev/ttyFUZZ"); }

    QByteArray received;
    qint64 sentBytes = 0;
    // Reads or writes on the closed port: the code under test promises none.
    int closedUse = 0;

private:
    void use()
    {
        if (!m_open)
            ++closedUse;
    }

    Input &m_input;
    int m_com = 1;
    QString m_settings;
    int m_handshaking = 0;
    bool m_open = false;
    int m_inputLen = 0;
};

// A Qt application object for the whole run (some code asks for the
// program's name), created on first use.
void ensureApplication();
// A private folder of this process, made on first use, for the files a
// target writes; it goes when the process ends.
QString scratchFolder();

} // namespace Fuzz

int fuzzOne(const uint8_t *data, size_t size);
