/*
 * Formats each move as one line, either text or JSON, and gathers the lines in m_pending. They are
 * written to the device when the buffer passes 64 KB, at summary(), at flush() and on destruction,
 * so there are few writes however many moves there are. Both formats share the rounding and the
 * names of kinds and planes. They differ in how a coordinate at home is written.
 */
#include "NcPrinter.h"

#include <QIODevice>
#include <QList>

#include <cmath>

namespace
{
const char *kindName(NcMoveKind k)
{
    switch (k) {
    case NcMoveKind::Feed:
        return "feed";
    case NcMoveKind::Arc:
        return "arc";
    case NcMoveKind::Rapid:
        break;
    }
    return "rapid";
}

const char *planeName(NcPlane p)
{
    switch (p) {
    case NcPlane::ZX:
        return "zx";
    case NcPlane::YZ:
        return "yz";
    case NcPlane::XY:
        break;
    }
    return "xy";
}

// NaN marks a coordinate at the machine's home and prints as the caller's word.
QByteArray coordinate(double v, const char *unknown)
{
    if (std::isnan(v))
        return unknown;
    // Four decimals, and never "-0.0000".
    const double rounded = std::round(v * 10000) / 10000;
    // A rounded −0.0 compares equal to 0 and is replaced by 0.0; e.g. −0.00004 rounds to −0.0 and
    // prints 0.0000.
    return QByteArray::number(rounded == 0 ? 0.0 : rounded, 'f', 4);
}

QByteArray point(const NcVec &p, const char *separator, const char *unknown)
{
    return coordinate(p.x, unknown) + separator + coordinate(p.y, unknown) + separator +
           coordinate(p.z, unknown);
}

QByteArray jsonPoint(const NcVec &p)
{
    return "[" + point(p, ", ", "null") + "]";
}
} // namespace

NcPrinter::~NcPrinter()
{
    flush();
}

QByteArray NcPrinter::text(const NcMove &m)
{
    // Fields come in a fixed order: line, kind and end point; then, for arcs, the center,
    // direction and plane; last, the skip mark, only when it is set.
    QByteArray s =
        QByteArray::number(m.line) + ' ' + kindName(m.kind) + ' ' + point(m.to, " ", "home");
    if (m.kind == NcMoveKind::Arc)
        s += QByteArray(" center ") + point(m.center, " ", "home") +
             (m.clockwise ? " cw " : " ccw ") + planeName(m.plane);
    if (m.skippable)
        s += " skip";
    return s;
}

QByteArray NcPrinter::json(const NcMove &m)
{
    // Keys and names are fixed words and the values are numbers or null, so nothing here needs
    // escaping.
    QByteArray s = "{\"line\": " + QByteArray::number(m.line) + ", \"kind\": \"" +
                   kindName(m.kind) + "\", \"to\": " + jsonPoint(m.to);
    if (m.kind == NcMoveKind::Arc)
        s += ", \"center\": " + jsonPoint(m.center) + ", \"dir\": \"" +
             (m.clockwise ? "cw" : "ccw") + "\", \"plane\": \"" + planeName(m.plane) + "\"";
    if (m.skippable)
        s += ", \"skip\": true";
    return s + "}";
}

void NcPrinter::move(const NcMove &m)
{
    // The line end is added here, not in text() or json(), so those return a bare record to any
    // caller.
    m_pending += (m_format == Format::Json ? json(m) : text(m)) + '\n';
    if (m_pending.size() > 64 * 1024)
        flush();
}

void NcPrinter::summary(const NcVec &min, const NcVec &max, qint64 moves, const QList<int> &tools,
                        double seconds, qint64 diagnostics, bool empty)
{
    QByteArray toolList;
    for (int t : tools)
        toolList += (toolList.isEmpty() ? "" : ", ") + QByteArray::number(t);
    // Time is given in tenths; e.g. 83.46 s prints 83.5.
    const QByteArray time = QByteArray::number(std::round(seconds * 10) / 10, 'f', 1);
    if (m_format == Format::Json) {
        // With no known point the extents are null in JSON and are left out of the text.
        const QByteArray lo = empty ? "null" : jsonPoint(min);
        const QByteArray hi = empty ? "null" : jsonPoint(max);
        m_pending += "{\"summary\": {\"min\": " + lo + ", \"max\": " + hi +
                     ", \"moves\": " + QByteArray::number(moves) + ", \"tools\": [" + toolList +
                     "], \"time_s\": " + time +
                     ", \"diagnostics\": " + QByteArray::number(diagnostics) + "}}\n";
    } else {
        m_pending += "moves " + QByteArray::number(moves) + "\n";
        if (!empty) {
            m_pending += "min " + point(min, " ", "-") + " mm\n";
            m_pending += "max " + point(max, " ", "-") + " mm\n";
        }
        m_pending += "tools " + (toolList.isEmpty() ? QByteArray("none") : toolList) + "\n";
        m_pending += "time " + time + " s\n";
        m_pending += "diagnostics " + QByteArray::number(diagnostics) + "\n";
    }
    flush();
}

void NcPrinter::flush()
{
    if (!m_pending.isEmpty())
        m_out.write(m_pending);
    // The buffer is emptied after each write, so a second flush() writes nothing.
    m_pending.clear();
}
