#pragma once

#include "link/LineFigures.h"
#include "link/SentLine.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

// What a running transfer and the transfer status window share: the loops
// count bytes into TotalBytes and poll TransferCanceled; the window draws
// from it once a second (tick) and sets TransferCanceled from its Cancel
// button. Headless, so that transfers and their tests run without windows.
//
// The clock is a monotonic count of seconds (Host::now in the program). It
// never runs back at midnight, so there is no midnight adjustment: a
// transfer that passes midnight keeps a continuous clock and rate.
class TransferStatus : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<double()>;

    explicit TransferStatus(Clock clock, QObject *parent = nullptr);

    // Read and written directly by the transfer loops and the window.
    qint32 TotalBytes = 0;
    qint32 FileLength = 0;
    bool TransferCanceled = false;

    // The operation and protocol lines ("Status: Sending Data To CNC",
    // "Protocol: XON/XOFF", ...).
    QString statusLabel() const { return m_statusLabel; }
    void setStatusLabel(const QString &text);
    QString protocolLabel() const { return m_protocolLabel; }
    void setProtocolLabel(const QString &text);

    // The files whose text embedded-file references brought into the
    // program of this operation (full paths, in the order first met), kept
    // until the next operation begins so that a record of the transfer can
    // name them. The label names them for the status window, empty when
    // there are none: "Embedded: SUB1.NC, SUB2.NC".
    QStringList embeddedFiles() const { return m_embeddedFiles; }
    void setEmbeddedFiles(const QStringList &files);
    QString embeddedLabel() const;

    // The three lines the tick rewrites.
    QString timeLabel() const { return m_timeLabel; }
    QString bytesLabel() const { return m_bytesLabel; }
    QString rateLabel() const { return m_rateLabel; }
    // 0 to 100.
    int progress() const { return m_progress; }

    // The progress bar's switch: while off, the tick leaves the bar alone.
    bool progressEnabled() const { return m_progressEnabled; }
    void setProgressEnabled(bool enabled);

    bool isVisible() const { return m_visible; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    // Showing activates the window: a new transfer (TotalBytes 0) starts the
    // clock again; a window shown again mid-transfer keeps its clock. It
    // never clears a stop: one asked for before the window first shows (a
    // close during the probe) must hold.
    void show();
    void hide();

    // Whether the rate line shows "Special 32MP Mode"; asked at each tick
    // (the options dialog's RS422 check box in the program).
    void setSpecialModeSource(std::function<bool()> source) { m_specialMode = std::move(source); }

    // The Cancel button (or Escape): progress on, cancel asked, window hidden.
    void cancel();
    // A new operation begins: a stop asked for during an earlier one is
    // forgotten (the only place, besides construction, that clears it), and
    // so are the earlier operation's embedded files.
    void beginOperation();
    // The one-second timer.
    void tick();

    static QString formatTime(int hours, int minutes, int seconds);
    // A number with one leading position for its sign, a blank when not
    // negative.
    static QString signedNumber(qint64 value);

    // --- the live figures, beside the labels above ---
    // How a running transfer's count is followed back to the line and the
    // program while the window shows.
    struct Following {
        QString programName;         // the program as the operator knows it
        std::function<int()> queued; // what waits in the port; null: the count is confirmed bytes
        qint64 passChunk = 0;        // see SentLine; 0 for a single pass
        qint64 countedPerChunk = 0;  // the count for a confirmed chunk (Xmodem); 0: bytes
        int passes = 1;
        std::optional<SentLine> lines; // none when the program's lines are not the document's
    };
    static constexpr int SampleMs = 20;
    // From now until the window hides (or the next transfer begins).
    void follow(Following following);
    // One look at the line; the window's timer calls it every SampleMs.
    void sample();
    LineFigures::Figures figures() const { return m_figures.figures(); }
    // The figures include the control's XOFF holds (a count of bytes handed
    // to the port, not of confirmed blocks).
    bool seesHolds() const { return m_following && m_following->queued; }
    // The document's last line that has gone out; 0 for none, -1 unknown.
    qint64 sentLine() const { return m_sentLine; }
    // "O1006.NC  42%  1,912 chars/s  0:00:27 left  XOFF 48% (longest 3.0 s)  pass 1 of 2  line 120"
    QString liveLabel() const;

signals:
    void labelsChanged();
    void progressChanged(int value);
    void progressEnabledChanged(bool enabled);
    void visibleChanged(bool visible);
    void enabledChanged(bool enabled);

private:
    void activate();
    void restartClock();
    void UpdateClock(double now);
    void UpdateProgress();
    void UpdateLabels(double now);
    void setProgress(int value);

    Clock m_clock;
    std::function<bool()> m_specialMode;

    QString m_statusLabel = QStringLiteral("Status: Sending Data To CNC");
    QString m_protocolLabel = QStringLiteral("Protocol: XON/XOFF");
    QString m_timeLabel = QStringLiteral("Total Time Of Transmission: 0: 00. 00");
    QString m_bytesLabel = QStringLiteral("Total Bytes Sent: 0");
    QString m_rateLabel = QStringLiteral("Avg. Bits Per Second: 0");
    QStringList m_embeddedFiles;
    int m_progress = 0;
    bool m_progressEnabled = true;
    bool m_visible = false;
    bool m_enabled = true;

    // Whole seconds of the clock, set about one second before the start so
    // that the rate is defined from the first tick.
    double StartTime = 0;
    double MinuteStart = 0;
    int ElapsedSeconds = 0;
    int ElapsedMinutes = 0;
    int ElapsedHours = 0;

    std::optional<Following> m_following;
    LineFigures m_figures;
    QTimer m_sampler;
    qint64 m_programLeft = 0;
    int m_pass = 1;
    qint64 m_sentLine = -1;
};
