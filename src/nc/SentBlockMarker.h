#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QsciScintilla;
class ToolpathDock;
struct CncLink;

// For as long as it lives (one To CNC or DNC), keeps the toolpath dock's
// sent-block marker on the line of `editor`'s document that the transfer on
// `link` has sent up to, as its status follows it (nothing when embedded
// files made the program's lines other than the document's), at a pace the
// eye can follow.
class SentBlockMarker : public QObject
{
public:
    SentBlockMarker(ToolpathDock *dock, QsciScintilla *editor, const CncLink &link);
    ~SentBlockMarker() override;

    static constexpr int IntervalMs = 200;

private:
    void update();

    QPointer<ToolpathDock> m_dock;
    QPointer<QsciScintilla> m_editor;
    const CncLink &m_link;
    QTimer m_timer;
};
