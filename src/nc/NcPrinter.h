#pragma once

#include "NcMove.h"

#include <QByteArray>

class QIODevice;

// Prints the moves, one a line, for people (text) or programs (JSON Lines):
//     12 feed 10.0000 0.0000 -1.0000
//     13 arc 0.0000 10.0000 -1.0000 center 0.0000 0.0000 -1.0000 ccw xy
//     {"line": 13, "kind": "arc", "to": [0.0, 10.0, -1.0], "center": [...], "dir": "ccw", "plane":
//     "xy"}
// Millimetres in the program's work coordinates, 4 decimals; a coordinate at
// the machine's home prints as "home" (null in JSON).
class NcPrinter : public NcSink
{
public:
    enum class Format { Text, Json };
    NcPrinter(QIODevice &out, Format format) : m_out(out), m_format(format) {}
    ~NcPrinter() override;

    void move(const NcMove &m) override;
    // What the extents and the estimate found, after the moves.
    void summary(const NcVec &min, const NcVec &max, qint64 moves, const QList<int> &tools,
                 double seconds, qint64 diagnostics, bool empty);
    void flush();

    static QByteArray text(const NcMove &m);
    static QByteArray json(const NcMove &m);

private:
    QIODevice &m_out;
    Format m_format;
    QByteArray m_pending;
};
