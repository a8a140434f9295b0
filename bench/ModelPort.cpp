/*
 * Plays a serial line in real time: output() appends to the driver's queue, and advance() moves
 * bytes through a FIFO of m_fifoSize bytes onto the line at one character every m_charTime
 * seconds. It hands each byte to the control core when that byte finishes and passes the core's
 * answers to take(). advance() runs from most port calls and from a 2 ms timer while the port is
 * open, so time spent elsewhere is caught up on the next call. XON and XOFF act as flow control
 * only when m_handshaking is 1; every other answer byte becomes input. Each entry point adds its
 * own thread's CPU time to m_modelCpu.
 */
#include "ModelPort.h"

#include "ControlCore.h"

#include <ctime>

namespace
{
// Counts only the calling thread, so the time of other threads stays out of the model's share.
double threadCpu()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Accounts the processor time of a stretch of model code.
class ModelTime
{
public:
    // Adds the elapsed time when it is destroyed, so early returns are counted too.
    explicit ModelTime(double &sum) : m_sum(sum), m_start(threadCpu()) {}
    ~ModelTime() { m_sum += threadCpu() - m_start; }

private:
    double &m_sum;
    double m_start;
};
} // namespace

// A character takes 10 bit times on the line: at 115200 baud that is about 86.8 µs.
ModelPort::ModelPort(ControlCore &core, int lineBaud, int fifoSize, QObject *parent)
    : StoredSettingsPort(parent), m_core(core), m_charTime(10.0 / lineBaud), m_fifoSize(fifoSize)
{
    m_clock.start();
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(2);
    connect(&m_timer, &QTimer::timeout, this, &ModelPort::tick);
}

ModelPort::~ModelPort() = default;

double ModelPort::clock() const
{
    return m_clock.nsecsElapsed() / 1e9;
}

void ModelPort::take(const QByteArray &answer)
{
    for (char c : answer) {
        if (m_handshaking == 1 && c == ControlCore::Xoff) {
            // A repeated XOFF while stopped counts no new stop and does not reset the count of
            // bytes past this stop.
            if (!m_stopped) {
                m_stopped = true;
                m_pastXoff = 0;
                ++m_xoffs;
            }
        } else if (m_handshaking == 1 && c == ControlCore::Xon) {
            m_stopped = false;
        } else {
            m_input += c;
        }
    }
}

void ModelPort::advance()
{
    if (!m_open)
        return;
    const double now = clock();
    for (;;) {
        // While stopped, the FIFO is not refilled, so only the bytes it already held drain onto
        // the line.
        if (!m_stopped)
            m_fifo = int(std::min<qsizetype>(m_fifoSize, m_queue.size() - m_head));
        if (m_fifo == 0) {
            // The line idles; the next byte starts when it is queued.
            m_lineTime = now;
            break;
        }
        // Delivers every byte whose finish time has passed, each stamped with its own time; a tick
        // 2 ms late at 115200 delivers about 23 at once.
        const double done = m_lineTime + m_charTime;
        if (done > now)
            break;
        const char byte = m_queue.at(m_head++);
        --m_fifo;
        m_lineTime = done;
        ++m_delivered;
        if (m_stopped) {
            ++m_pastXoffTotal;
            m_maxPastXoff = std::max(m_maxPastXoff, ++m_pastXoff);
        }
        take(m_core.receive(QByteArray(1, byte), done, 0).answer);
    }
    // Drops consumed bytes only after 65536 of them, rather than shifting the queue for every
    // byte.
    if (m_head > (1 << 16)) {
        m_queue.remove(0, m_head);
        m_head = 0;
    }
    take(m_core.advance(now).answer);
}

void ModelPort::tick()
{
    const qsizetype before = m_input.size();
    {
        ModelTime t(m_modelCpu);
        advance();
    }
    if (m_input.size() != before)
        emit activity();
}

void ModelPort::setPortOpen(bool open)
{
    ModelTime t(m_modelCpu);
    if (open == m_open)
        return;
    if (open) {
        m_open = true;
        m_lineTime = clock();
        m_stopped = false;
        m_timer.start();
        return;
    }
    // Bytes already due reach the core before it is told that the line closed.
    advance();
    m_core.lineClosed(clock());
    m_timer.stop();
    m_open = false;
    m_queue.clear();
    m_head = 0;
    m_fifo = 0;
    m_input.clear();
}

QByteArray ModelPort::input()
{
    ModelTime t(m_modelCpu);
    advance();
    // A nonzero m_inputLen caps how much one read takes; the rest stays for the next call.
    const QByteArray got = m_inputLen > 0 ? m_input.left(m_inputLen) : m_input;
    m_input.remove(0, got.size());
    return got;
}

void ModelPort::output(const QByteArray &data)
{
    ModelTime t(m_modelCpu);
    if (!m_open)
        throw SerialError(QStringLiteral("modelled port: the port is not open"));
    advance();
    m_queue += data;
}

int ModelPort::inBufferCount()
{
    ModelTime t(m_modelCpu);
    advance();
    return int(m_input.size());
}

void ModelPort::setInBufferCount(int count)
{
    if (count == 0)
        m_input.clear();
}

int ModelPort::outBufferCount()
{
    ModelTime t(m_modelCpu);
    advance();
    // Bytes in the FIFO are left out, as a driver's queue would count them.
    return int(m_queue.size() - m_head) - m_fifo;
}

void ModelPort::setOutBufferCount(int count)
{
    if (count != 0)
        return;
    // What the UART already holds goes out; the driver's queue is dropped.
    m_queue = m_queue.mid(m_head, m_fifo);
    m_head = 0;
}
