#pragma once

#include "NcBlock.h"
#include "NcLineSource.h"
#include "NcMove.h"

#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <optional>

class QIODevice;

// Reads an ISO (Fanuc style) NC program block by block and hands what it does
// to a sink as canonical moves. It keeps the modal state a control keeps
// (motion, plane, units, distance mode, feed mode, work offset, canned cycle)
// and knows no sink: what is drawn, measured or printed is the sink's affair.
// A block it does not understand is reported as a diagnostic and the rest of
// the program is still interpreted.
class NcInterpreter
{
public:
    enum class Machine { Detect, Mill, Lathe };
    struct Options {
        // Detect: a lathe when the program selects the ZX plane (G18) and
        // never names a Y axis.
        Machine machine = Machine::Detect;
        // Where the machine stands when the program starts: not written in
        // the program, so unknown (at the home marker) unless a caller knows.
        NcVec start{NcVec::unknown(), NcVec::unknown(), NcVec::unknown()};
    };

    NcInterpreter(NcSink &sink, Options options);
    explicit NcInterpreter(NcSink &sink) : NcInterpreter(sink, Options{}) {}

    // When set, the run ends at the next block.
    void setStopFlag(const std::atomic<bool> *stop) { m_stop = stop; }

    // Interprets the program on `device` (read from its start, in pieces;
    // the device must be able to seek). False only when reading failed
    // (errorString()) or the run was stopped.
    bool run(QIODevice &device);
    QString errorString() const { return m_error; }

    // Decided by run(): whether X was taken as a diameter.
    bool lathe() const { return m_lathe; }

    // A cycle's peck clearance: how far above the last depth a G83 goes back
    // down fast and a G73 goes back up. A setting of the control; ours is fixed.
    static constexpr double PeckClearanceMm = 0.5;

private:
    struct Place {
        qint64 offset = 0;
        int line = 0;
    };
    struct Section {
        int number = 0; // O number
        Place at;
        bool subprogram = false; // ends in M99
    };
    // A subprogram call or a turning cycle's contour being drawn.
    struct Frame {
        Place back;          // where to go on, skipping the line there
        bool goBack = true;  // false: carry on after the contour's last block
        Place start;         // the subprogram's first line
        int repeats = 0;     // more passes to make
        int contourEnd = -1; // N of a contour's last block; -1 for a call
    };
    enum class Flow { Next, End };

    bool prescan(NcLineSource &source);
    Flow execute(const NcBlock &block);
    // A move from here to `to` with the modal feed, plane and tool filled in.
    NcMove motion(NcMoveKind kind, const NcVec &to) const;
    void moveTo(NcMoveKind kind, const NcVec &to);
    void arc(const NcBlock &block, bool clockwise, const NcVec &to);
    void cycle(const NcBlock &block);
    void endCycle();
    bool turningCycle(const NcBlock &block, int code);
    Flow callSubprogram(const NcBlock &block);
    Flow returnFromSubprogram();
    std::optional<Place> findLabel(int label);
    void diagnostic(const QString &reason) { m_sink.diagnostic(m_line, reason); }
    double scale() const { return m_inch ? 25.4 : 1.0; }
    NcVec target(const NcBlock &block) const;

    NcSink &m_sink;
    Options m_options;
    const std::atomic<bool> *m_stop = nullptr;
    NcLineSource *m_source = nullptr;
    QString m_error;

    QList<Section> m_sections;
    QHash<int, Place> m_labels; // N labels seen, for the turning cycles' contours
    QList<Frame> m_frames;
    bool m_lathe = false;
    bool m_skipNextLine = false;

    // Modal state.
    int m_line = 0;
    bool m_skippable = false;
    NcVec m_pos;
    int m_motion = 0; // G0 to G3
    int m_cycle = 0;  // the canned cycle in force, 0 for none
    NcPlane m_plane = NcPlane::XY;
    bool m_inch = false;
    bool m_incremental = false;
    bool m_perRevolution = false;
    bool m_returnToInitial = true; // G98; G99 returns to the R level
    double m_feed = 0;
    int m_tool = 0;
    int m_toolSelected = 0;
    double m_spindleSpeed = 0;
    bool m_constantSurface = false;
    // Canned cycle words, modal while the cycle is.
    double m_cycleInitial = 0;
    double m_cycleR = 0;
    double m_cycleZ = 0;
    double m_cycleQ = 0;
    double m_cycleP = 0;
    bool m_cycleHasZ = false;
};
