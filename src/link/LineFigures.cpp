/*
 * Turns periodic samples of a transfer into live figures: restart sets the start time and expected
 * size, then each sample updates what has left the port, the hold times, the windowed rate and the
 * time left.
 */
#include "link/LineFigures.h"

#include <algorithm>

void LineFigures::restart(double now, qint64 expected)
{
    m_window.clear();
    m_figures = Figures();
    m_expected = expected;
    m_start = now;
    m_last = -1;
    m_hold = 0;
}

void LineFigures::sample(double now, qint64 counted, qint64 queued)
{
    // Never below the last figure: counted 1000 with 300 queued gives 700, and a later 1000 with
    // 400 queued keeps 700.
    const qint64 left = std::max<qint64>(std::max<qint64>(0, counted - queued), m_figures.left);
    if (m_last >= 0 && now > m_last) {
        const double span = now - m_last;
        if (queued > 0 && left == m_figures.left) {
            m_hold += span;
            m_figures.xoffSeconds += span;
            m_figures.xoffLongestSeconds = std::max(m_figures.xoffLongestSeconds, m_hold);
        } else {
            m_hold = 0;
        }
    }
    m_last = now;
    m_figures.left = left;
    m_figures.seconds = now - m_start;
    m_window.append({now, left});
    while (m_window.size() > 2 && now - m_window.at(1).at >= RateWindowSeconds)
        m_window.removeFirst();
    const Point &first = m_window.first();
    m_figures.rate = now > first.at ? double(left - first.left) / (now - first.at) : 0;
    m_figures.secondsLeft =
        m_figures.rate > 0 ? double(std::max<qint64>(0, m_expected - left)) / m_figures.rate : -1;
}
