#include "SentBlockMarker.h"

#include "ToolpathDock.h"
#include "link/CncLink.h"
#include "link/SerialPort.h"
#include "link/TempFiles.h"
#include "link/TransferStatus.h"

#include <Qsci/qsciscintilla.h>

#include <limits>

SentBlockMarker::SentBlockMarker(ToolpathDock *dock, QsciScintilla *editor, const CncLink &link,
                                 qint64 passChunk, qint64 countedPerChunk)
    : m_dock(dock), m_editor(editor), m_link(link), m_passChunk(passChunk),
      m_countedPerChunk(countedPerChunk)
{
    m_timer.setInterval(IntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &SentBlockMarker::update);
    m_timer.start();
}

SentBlockMarker::~SentBlockMarker()
{
    if (m_dock)
        m_dock->setSentLine(m_editor, -1);
}

void SentBlockMarker::update()
{
    const TransferStatus &status = m_link.status;
    // Until the window shows, the count is still the last transfer's and the
    // program file may not be prepared yet.
    if (!status.isVisible() || m_unknown || !m_dock || !m_editor)
        return;
    if (!m_sent) {
        m_unknown = !status.embeddedFiles().isEmpty();
        if (m_unknown)
            return;
        m_sent.emplace(m_link.temp.programFile(), m_link.prepared, m_passChunk);
    }
    qint64 sent = 0;
    if (m_countedPerChunk > 0 && m_passChunk > 0) {
        sent = status.TotalBytes / m_countedPerChunk * m_passChunk;
    } else {
        // What still waits in the port's queue has not reached the control.
        int queued = 0;
        try {
            queued = m_link.port.portOpen() ? m_link.port.outBufferCount() : 0;
        } catch (const SerialError &) {
            return; // the transfer itself reports the failure
        }
        sent = qMax<qint64>(0, qint64(status.TotalBytes) - queued);
    }
    const qint64 line = m_sent->lineAfter(sent);
    m_dock->setSentLine(m_editor,
                        line > 0 ? int(qMin<qint64>(line, std::numeric_limits<int>::max())) : -1);
}
