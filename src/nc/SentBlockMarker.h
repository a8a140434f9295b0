#pragma once

#include "link/SentLine.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

class QsciScintilla;
class ToolpathDock;
struct CncLink;

// For as long as it lives (one To CNC or DNC), keeps the toolpath dock's
// sent-block marker on the line of `editor`'s document that the transfer on
// `link` has sent up to. It follows the status window's count from the
// moment the window shows for the transfer, at a pace the eye can follow.
// When embedded files were expanded into the program, its lines are no
// longer the document's and nothing is marked.
class SentBlockMarker : public QObject
{
public:
    // `passChunk`: see SentLine (0 for a single pass). `countedPerChunk`:
    // the status counts this much for each chunk once the control has
    // confirmed it (Xmodem blocks, with their frame); 0 when it counts the
    // bytes as they are handed to the port, part of them still queued.
    SentBlockMarker(ToolpathDock *dock, QsciScintilla *editor, const CncLink &link,
                    qint64 passChunk = 0, qint64 countedPerChunk = 0);
    ~SentBlockMarker() override;

    static constexpr int IntervalMs = 200;

private:
    void update();

    QPointer<ToolpathDock> m_dock;
    QPointer<QsciScintilla> m_editor;
    const CncLink &m_link;
    qint64 m_passChunk;
    qint64 m_countedPerChunk;
    std::optional<SentLine> m_sent;
    bool m_unknown = false; // the program's lines are not the document's
    QTimer m_timer;
};
