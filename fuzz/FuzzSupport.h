#pragma once

// What every fuzz target shares: the input read as a stream of choices, a
// host whose clock jumps instead of waiting, a port whose far end plays the
// input, and a scratch folder for the files a target writes.

#include "ScriptedPort.h"
#include "host/Host.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

// A property the target holds the code to: broken, the run stops here, which
// libFuzzer reports as a crash with the input and the replay as a failure.
#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #cond);                \
            std::abort();                                                                          \
        }                                                                                          \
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
    MsgAnswer message(const QString &text, MsgIcon, MsgButtons buttons, const QString &) override
    {
        ++messages;
        lastMessage = text;
        return safestAnswer(buttons);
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
class ScriptPort : public ScriptedPort
{
public:
    explicit ScriptPort(Input &input) : m_input(input)
    {
        answer = [this](const QByteArray &) { return nextPiece(); };
    }

    void release() { received += nextPiece(); }
    bool silent() const { return m_input.atEnd() && received.isEmpty(); }

private:
    QByteArray nextPiece()
    {
        return m_input.atEnd() ? QByteArray() : m_input.take(m_input.byte() & 31);
    }

    Input &m_input;
};

// A Qt application object for the whole run (some code asks for the
// program's name), created on first use.
void ensureApplication();
// A private folder of this process, made on first use, for the files a
// target writes; it goes when the process ends.
QString scratchFolder();

} // namespace Fuzz

int fuzzOne(const uint8_t *data, size_t size);
