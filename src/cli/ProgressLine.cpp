#include "cli/ProgressLine.h"

#include "host/Host.h"
#include "link/TransferStatus.h"

#include <cstdio>

namespace
{
QString clock(double seconds)
{
    const qint64 s = qint64(seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

ProgressLine::ProgressLine(TransferStatus &status, Host &host, QObject *parent)
    : QObject(parent), m_status(status), m_host(host)
{
    m_timer.setInterval(250);
    connect(&m_timer, &QTimer::timeout, this, &ProgressLine::draw);
    m_timer.start();
}

ProgressLine::~ProgressLine()
{
    clear();
}

QString ProgressLine::format(qint64 bytes, qint64 total, bool share, double seconds)
{
    QString line = QStringLiteral("%1 bytes").arg(bytes);
    // The system takes the first few kilobytes at once: a rate over less
    // than a second would promise the impossible.
    const double rate = seconds >= 1 ? bytes / seconds : 0;
    share = share && total > 0;
    if (share)
        line += QStringLiteral("  %1%").arg(qMin<qint64>(100, bytes * 100 / total), 3);
    line += rate > 0 ? QStringLiteral("  %1 B/s").arg(qint64(rate)) : QStringLiteral("  -- B/s");
    line += QStringLiteral("  %1 elapsed").arg(clock(seconds));
    if (share && rate > 0 && bytes <= total)
        line += QStringLiteral("  %1 left").arg(clock((total - bytes) / rate));
    return line;
}

void ProgressLine::draw()
{
    if (!m_status.isVisible()) {
        clear();
        m_start = -1;
        return;
    }
    if (m_start < 0)
        m_start = m_host.now();
    // The figures of what has left the port, once the transfer follows
    // them; until then the count as handed over.
    const QString live = m_status.liveLabel();
    const QString line = live.isEmpty() ? format(m_status.TotalBytes, m_status.FileLength,
                                                 m_status.progressEnabled(), m_host.now() - m_start)
                                        : live;
    // Erase to the end of the line: a shorter line must not leave a tail.
    std::fprintf(stderr, "\r%s\033[K", line.toLocal8Bit().constData());
    std::fflush(stderr);
    m_drawn = true;
}

void ProgressLine::clear()
{
    if (!m_drawn)
        return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    m_drawn = false;
}
