/*
 * Sinks that consume the interpreter's moves. NcFanOut passes each call to its sinks in order, so
 * one run can feed several. NcExtents grows a box from every known coordinate, adding the points
 * where an arc crosses its plane's axes, and counts moves, diagnostics and distinct tools.
 * NcTimeEstimate sums seconds from move lengths, feeds and the spindle speed last set, plus
 * dwells. The sinks share no state, and a caller reads each one's results after the run.
 */
#include "NcSinks.h"

#include <algorithm>
#include <cmath>

void NcFanOut::move(const NcMove &m)
{
    // The sinks are plain pointers and are not deleted here; each one must outlive the fan-out.
    for (NcSink *s : std::as_const(m_sinks))
        s->move(m);
}
void NcFanOut::dwell(int line, double seconds)
{
    for (NcSink *s : std::as_const(m_sinks))
        s->dwell(line, seconds);
}
void NcFanOut::toolChange(int line, int tool)
{
    for (NcSink *s : std::as_const(m_sinks))
        s->toolChange(line, tool);
}
void NcFanOut::toolOffset(int line, char letter, int number)
{
    for (NcSink *s : std::as_const(m_sinks))
        s->toolOffset(line, letter, number);
}
void NcFanOut::spindle(int line, NcSpindle turn, double speed, bool constantSurface)
{
    for (NcSink *s : std::as_const(m_sinks))
        s->spindle(line, turn, speed, constantSurface);
}
void NcFanOut::coolant(int line, NcCoolant coolant)
{
    for (NcSink *s : std::as_const(m_sinks))
        s->coolant(line, coolant);
}
void NcFanOut::workOffset(int line, int code)
{
    for (NcSink *s : std::as_const(m_sinks))
        s->workOffset(line, code);
}
void NcFanOut::machineHome(int line)
{
    for (NcSink *s : std::as_const(m_sinks))
        s->machineHome(line);
}
void NcFanOut::programEnd(int line)
{
    for (NcSink *s : std::as_const(m_sinks))
        s->programEnd(line);
}
void NcFanOut::diagnostic(int line, const QString &reason)
{
    for (NcSink *s : std::as_const(m_sinks))
        s->diagnostic(line, reason);
}

void NcExtents::include(const NcVec &p)
{
    for (int i = 0; i < 3; ++i) {
        // A NaN coordinate, one at the machine's home, leaves that axis of the box as it is.
        if (std::isnan(p[i]))
            continue;
        if (!m_any) {
            // The first point: every axis starts from it, known or not yet.
            m_min = m_max = NcVec{p[i], p[i], p[i]};
            for (int j = 0; j < 3; ++j) {
                // The first point's unknown axes get an empty range (+inf, −inf), so the first
                // known value seen later on such an axis sets both ends through min and max.
                m_min[j] = std::isnan(p[j]) ? HUGE_VAL : p[j];
                m_max[j] = std::isnan(p[j]) ? -HUGE_VAL : p[j];
            }
            m_any = true;
            // Returning here drops nothing: every known axis of p has just been set.
            return;
        }
        m_min[i] = std::min(m_min[i], p[i]);
        m_max[i] = std::max(m_max[i], p[i]);
    }
}

void NcExtents::move(const NcMove &m)
{
    ++m_moves;
    include(m.from);
    include(m.to);
    // Only an arc with both ends known can bulge past its ends; a line stays within its ends.
    if (m.kind != NcMoveKind::Arc || !m.from.known() || !m.to.known())
        return;
    // The quadrant points the arc passes through.
    const NcPlaneAxes ax = planeAxes(m.plane);
    const double r = arcRadius(m);
    const double start = std::atan2(m.from[ax.v] - m.center[ax.v], m.from[ax.u] - m.center[ax.u]);
    const double sweep = arcSweep(m);
    for (int q = 0; q < 4; ++q) {
        const double angle = q * NcPi / 2;
        // d is how far past the start the axis angle lies along the arc's direction, in [0, 2π);
        // e.g. a counterclockwise arc starting at 350° reaches the 0° point at d = 10°.
        double d = m.clockwise ? start - angle : angle - start;
        d = std::fmod(d, 2 * NcPi);
        if (d < 0)
            d += 2 * NcPi;
        // Past the sweep, the arc never reaches that axis point.
        if (d > sweep)
            continue;
        NcVec p = m.center;
        p[ax.u] = m.center[ax.u] + r * std::cos(angle);
        p[ax.v] = m.center[ax.v] + r * std::sin(angle);
        // Height along a helix at that point.
        p[ax.n] = m.from[ax.n] + (m.to[ax.n] - m.from[ax.n]) * (d / sweep);
        include(p);
    }
}

void NcExtents::toolChange(int, int tool)
{
    // A set, so each tool is counted once however often it is changed to.
    m_tools.insert(tool);
}

void NcExtents::diagnostic(int, const QString &)
{
    ++m_diagnostics;
}

QList<int> NcExtents::tools() const
{
    QList<int> t(m_tools.cbegin(), m_tools.cend());
    // A QSet has no order; sorting gives the summary a stable tool list.
    std::sort(t.begin(), t.end());
    return t;
}

void NcTimeEstimate::move(const NcMove &m)
{
    const double length = moveLength(m);
    // Zero-length moves, and moves with an unknown end (length 0), add no time.
    if (length <= 0)
        return;
    if (m.kind == NcMoveKind::Rapid) {
        // Length over mm/min gives minutes; e.g. 500 mm at 10000 mm/min is 0.05 min, 3 s.
        m_seconds += length / m_rapid * 60;
        return;
    }
    double perMinute = m.feed;
    if (m.perRevolution) {
        double rpm = m_speed;
        if (m_constantSurface) {
            // Surface speed in m/min (or ft/min) at the diameter the move starts on.
            const double diameter = std::max(2 * std::abs(m.from.x), 1.0);
            // E.g. 200 m/min at a 50 mm diameter: 200 × 1000 / (π × 50) ≈ 1273 rpm.
            rpm = m_speed * 1000 / (NcPi * diameter);
        }
        perMinute = m.feed * rpm;
    }
    if (perMinute <= 0)
        return; // no feed given: nothing honest to add
    m_seconds += length / perMinute * 60;
}

void NcTimeEstimate::dwell(int, double seconds)
{
    // A negative dwell adds nothing.
    m_seconds += std::max(0.0, seconds);
}

void NcTimeEstimate::spindle(int, NcSpindle, double speed, bool constantSurface)
{
    // The speed stays in force for later per-revolution moves until the next spindle call,
    // whatever its direction.
    m_speed = speed;
    m_constantSurface = constantSurface;
}
