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
    connect(&m_timer, &QTimer::timeout, &m_loop, &QEventLoop::quit);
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
    QCoreApplication::sendPostedEvents();
    m_timer.start();
    m_loop.exec();
    m_timer.stop();
    --m_depth;
}

double EventLoopHost::now() const
{
    return m_clock.nsecsElapsed() / 1e9;
}

void EventLoopHost::watch(QObject *object, const char *signal)
{
    connect(object, signal, &m_loop, SLOT(quit()), Qt::UniqueConnection);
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
