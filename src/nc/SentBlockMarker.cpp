/*
 * Polls the link's transfer status on a timer and moves the dock's sent-line marker to the line
 * sent so far. The marker is cleared when this object is destroyed.
 */
#include "SentBlockMarker.h"

#include "ToolpathDock.h"
#include "link/CncLink.h"
#include "link/TransferStatus.h"

#include <Qsci/qsciscintilla.h>

#include <limits>

SentBlockMarker::SentBlockMarker(ToolpathDock *dock, QsciScintilla *editor, const CncLink &link)
    : m_dock(dock), m_editor(editor), m_link(link)
{
    m_timer.setInterval(IntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &SentBlockMarker::update);
    m_timer.start();
}

SentBlockMarker::~SentBlockMarker()
{
    // Either pointer may already be gone; −1 clears the marker.
    if (m_dock)
        m_dock->setSentLine(m_editor, -1);
}

void SentBlockMarker::update()
{
    // Until the window shows, the line is still the last transfer's.
    if (!m_link.status.isVisible() || !m_dock || !m_editor)
        return;
    const qint64 line = m_link.status.sentLine();
    // A line of 0 or less clears the marker; larger counts are capped at int's maximum.
    m_dock->setSentLine(m_editor,
                        line > 0 ? int(qMin<qint64>(line, std::numeric_limits<int>::max())) : -1);
}
