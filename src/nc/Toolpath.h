#pragma once

#include "NcMove.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// A program's moves as the view keeps them: 32 bytes a move. Coordinates are
// floats relative to the program's first known point (held in double), which
// keeps them to 0.1 µm anywhere within a metre of it. Arcs stay arcs (their
// centre kept); drawing flattens them to a tolerance that follows the zoom.
struct ToolpathMove {
    float to[3];     // NaN on an axis at the machine's home
    float center[3]; // arcs only
    std::uint32_t line;
    std::uint8_t kind; // NcMoveKind
    std::uint8_t flags;
    std::uint16_t tool;

    enum Flag : std::uint8_t {
        Skippable = 1,
        Clockwise = 2,
        PlaneShift = 2, // two bits of NcPlane from here
        PlaneMask = 3 << PlaneShift,
    };
    NcMoveKind moveKind() const { return NcMoveKind(kind); }
    NcPlane plane() const { return NcPlane((flags & PlaneMask) >> PlaneShift); }
    bool clockwise() const { return flags & Clockwise; }
    bool skippable() const { return flags & Skippable; }
};
static_assert(sizeof(ToolpathMove) == 32, "a move must stay at 32 bytes");

struct NcDiagnostic {
    int line = 0;
    QString reason;
};

// Builds the toolpath from the interpreter's moves. Grows in blocks, so that
// a program of millions of moves never needs a second copy while it grows.
class Toolpath : public NcSink
{
public:
    void move(const NcMove &m) override;
    void toolChange(int line, int tool) override;
    void machineHome(int line) override;
    void diagnostic(int line, const QString &reason) override;

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const ToolpathMove &at(qsizetype i) const
    {
        return m_blocks[size_t(i >> BlockBits)][size_t(i & BlockMask)];
    }
    // Where move i starts and ends, and an arc's centre, in program coordinates (mm).
    NcVec from(qsizetype i) const;
    NcVec to(qsizetype i) const { return absolute(at(i).to); }
    NcVec center(qsizetype i) const { return absolute(at(i).center); }
    // The whole canonical move again, for drawing and measuring.
    NcMove moveAt(qsizetype i) const;
    // What the stored floats are relative to: the view projects them as they
    // are, with this folded into its matrix, rather than going through doubles.
    NcVec origin() const { return m_origin; }

    // The first move made by a line's block, or -1; and the moves it made.
    qsizetype firstMoveOfLine(int line) const;
    QList<qsizetype> movesOfLine(int line) const;
    // The last move (in program order) of the last line at or before `line`
    // that made one, or -1: where the machine stands once that line has run,
    // even when the line itself is a comment or an M code.
    qsizetype lastMoveUpToLine(int line) const;

    bool usesMachineHome() const { return m_home; }
    QList<int> tools() const { return m_tools; }
    const QList<NcDiagnostic> &diagnostics() const { return m_diagnostics; }
    // Bytes held for the moves (what a move costs, for the benchmark).
    qint64 bytes() const;

private:
    static constexpr int BlockBits = 16;
    static constexpr qsizetype BlockMask = (qsizetype(1) << BlockBits) - 1;
    NcVec absolute(const float *p) const;
    void store(const NcVec &p, float *into);
    void buildLineIndex() const;

    struct FreeBlock {
        void operator()(ToolpathMove *block) const;
    };
    std::vector<std::unique_ptr<ToolpathMove[], FreeBlock>> m_blocks;
    qsizetype m_size = 0;
    NcVec m_origin;
    bool m_haveOrigin = false;
    NcVec m_start; // where the first move begins
    bool m_home = false;
    QList<int> m_tools;
    QList<NcDiagnostic> m_diagnostics;
    // (line, move) pairs sorted by line: built on first use.
    mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> m_byLine;
};
