#pragma once

#include <QString>

#include <cmath>
#include <limits>

constexpr double NcPi = 3.14159265358979323846;

// What an NC program does, in canonical form: the interpreter turns blocks of
// text into these, and everything that draws, measures or prints a program
// works from them alone.

// Millimetres in the program's work coordinates. A coordinate the program
// left at the machine's home (after G28, G30 or G53) is not known in those
// coordinates and is NaN: it is drawn at a home marker, never guessed into
// the part.
struct NcVec {
    double x = 0;
    double y = 0;
    double z = 0;

    static double unknown() { return std::numeric_limits<double>::quiet_NaN(); }
    bool known() const { return !std::isnan(x) && !std::isnan(y) && !std::isnan(z); }
    double operator[](int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }
    double &operator[](int axis) { return axis == 0 ? x : axis == 1 ? y : z; }
    bool operator==(const NcVec &o) const { return x == o.x && y == o.y && z == o.z; }
};

// The plane of an arc, named by its two axes in the order the angle turns
// (G17 XY, G18 ZX, G19 YZ); the third axis is its normal.
enum class NcPlane { XY, ZX, YZ };
// The plane's first, second and normal axis (0 x, 1 y, 2 z).
struct NcPlaneAxes {
    int u, v, n;
};
inline NcPlaneAxes planeAxes(NcPlane plane)
{
    switch (plane) {
    case NcPlane::ZX:
        return {2, 0, 1};
    case NcPlane::YZ:
        return {1, 2, 0};
    case NcPlane::XY:
        break;
    }
    return {0, 1, 2};
}

enum class NcMoveKind { Rapid, Feed, Arc };

struct NcMove {
    NcMoveKind kind = NcMoveKind::Rapid;
    int line = 0;           // 1-based line of the block in the text
    bool skippable = false; // a block-delete (/) block: the control may skip it
    NcVec from;
    NcVec to; // for a helix, its end height on the normal axis
    // Arcs only.
    NcVec center; // on the plane of `from`
    NcPlane plane = NcPlane::XY;
    bool clockwise = false;
    // Feed moves: mm/min, or mm per spindle turn when perRevolution.
    double feed = 0;
    bool perRevolution = false;
    int tool = 0;
};

// The angle an arc turns through, in radians, in (0, 2π]: a full circle when
// it ends where it began.
double arcSweep(const NcMove &arc);
// An arc's radius on its plane.
double arcRadius(const NcMove &arc);
// The length of a move's path (a helix's too); 0 when a coordinate is unknown.
double moveLength(const NcMove &move);

enum class NcSpindle { Clockwise, CounterClockwise, Off };
enum class NcCoolant { Mist, Flood, Off };

// Receives the canonical moves in program order. A sink knows nothing of the
// text: a line number is all it gets to point back with.
class NcSink
{
public:
    virtual ~NcSink() = default;
    virtual void move(const NcMove &move) { (void)move; }
    virtual void dwell(int line, double seconds) { (void)line, (void)seconds; }
    virtual void toolChange(int line, int tool) { (void)line, (void)tool; }
    // H (length) or D (radius) offset numbers: recorded, never applied to the path.
    virtual void toolOffset(int line, char letter, int number)
    {
        (void)line, (void)letter, (void)number;
    }
    // rpm, or surface speed (m/min) when constantSurface.
    virtual void spindle(int line, NcSpindle turn, double speed, bool constantSurface)
    {
        (void)line, (void)turn, (void)speed, (void)constantSurface;
    }
    virtual void coolant(int line, NcCoolant coolant) { (void)line, (void)coolant; }
    // G54..G59 as 54..59.
    virtual void workOffset(int line, int code) { (void)line, (void)code; }
    // The machine's home: the program sends one or more axes there.
    virtual void machineHome(int line) { (void)line; }
    virtual void programEnd(int line) { (void)line; }
    // A block not understood, or only in part; the interpretation goes on.
    virtual void diagnostic(int line, const QString &reason) { (void)line, (void)reason; }
};
