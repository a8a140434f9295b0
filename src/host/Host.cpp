#include "host/Host.h"

#include <QDir>

#include <QCoreApplication>

const QString Host::AppTitle = QStringLiteral("NCOrvex");

namespace
{
Host *g_host = nullptr;
}

Host::~Host()
{
    if (g_host == this)
        g_host = nullptr;
}

Host &Host::current()
{
    Q_ASSERT_X(g_host, "Host::current", "no host installed");
    return *g_host;
}

void Host::install(Host *host)
{
    g_host = host;
}

EventLoopHost::EventLoopHost()
{
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setInterval(10);
}

EventLoopHost::~EventLoopHost() = default;

void EventLoopHost::yield()
{
    // A yield inside a yield (a timer tick that itself waits) must not reuse
    // the loop that is already running.
    if (m_depth > 0) {
        QEventLoop nested;
        QTimer::singleShot(10, &nested, &QEventLoop::quit);
        nested.exec();
        return;
    }
    ++m_depth;
    m_woken = false;
    QCoreApplication::sendPostedEvents();
    // Events are let run until a watched signal or 10 ms. Passes of the
    // dispatcher rather than a loop that is quit: quitting a loop wakes the
    // dispatcher once more (a system call), and the next yield then found
    // that wake-up waiting, which made every Xmodem block cost three more
    // system calls. A wake-up that came while the posted events ran is
    // seen here too.
    m_timer.start();
    while (!m_woken && m_timer.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    m_timer.stop();
    --m_depth;
}

void EventLoopHost::wake()
{
    m_woken = true;
}

double EventLoopHost::now() const
{
    return m_clock.nsecsElapsed() / 1e9;
}

void EventLoopHost::watch(QObject *object, const char *signal)
{
    connect(object, signal, this, SLOT(wake()), Qt::UniqueConnection);
}

MsgAnswer safestAnswer(MsgButtons buttons)
{
    return buttons == MsgButtons::Ok      ? MsgAnswer::Ok
           : buttons == MsgButtons::YesNo ? MsgAnswer::No
                                          : MsgAnswer::Cancel;
}

QString ShownName(const QString &path)
{
    QString out;
    out.reserve(path.size());
    for (const QChar c : QDir::toNativeSeparators(path)) {
        const char16_t u = c.unicode();
        if (u == u'\n')
            out += QLatin1String("\\n");
        else if (u == u'\r')
            out += QLatin1String("\\r");
        else if (u == u'\t')
            out += QLatin1String("\\t");
        else if (u < 0x20 || (u >= 0x7f && u < 0xa0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}
