/*
 * Measures canonical moves: the angle on the plane's u and v axes, and a helix's rise along its
 * normal.
 */
#include "NcMove.h"

#include <cmath>

double arcSweep(const NcMove &a)
{
    const NcPlaneAxes ax = planeAxes(a.plane);
    const double a0 = std::atan2(a.from[ax.v] - a.center[ax.v], a.from[ax.u] - a.center[ax.u]);
    const double a1 = std::atan2(a.to[ax.v] - a.center[ax.v], a.to[ax.u] - a.center[ax.u]);
    constexpr double Turn = 2 * NcPi;
    double sweep = a.clockwise ? a0 - a1 : a1 - a0;
    // Zero or less becomes a full turn; e.g. a counterclockwise arc from 90° to 0° gives −π/2,
    // then 3π/2.
    while (sweep <= 1e-12)
        sweep += Turn;
    while (sweep > Turn + 1e-12)
        sweep -= Turn;
    return sweep;
}

double arcRadius(const NcMove &a)
{
    const NcPlaneAxes ax = planeAxes(a.plane);
    return std::hypot(a.from[ax.u] - a.center[ax.u], a.from[ax.v] - a.center[ax.v]);
}

double moveLength(const NcMove &m)
{
    if (!m.from.known() || !m.to.known())
        return 0;
    if (m.kind != NcMoveKind::Arc)
        return std::hypot(m.to.x - m.from.x, m.to.y - m.from.y, m.to.z - m.from.z);
    const NcPlaneAxes ax = planeAxes(m.plane);
    // The arc's length on its plane and its rise are the two legs of a right triangle.
    return std::hypot(arcSweep(m) * arcRadius(m), m.to[ax.n] - m.from[ax.n]);
}
