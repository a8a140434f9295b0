#include "ToolpathView.h"

#include "ToolpathJob.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
// Colours a tool's cuts are told apart by; tools beyond wrap round.
constexpr QRgb ToolPalette[] = {0xff4aa8ff, 0xff5ad26e, 0xfff08c3c, 0xffc878e6,
                                0xff50d2d2, 0xffe65a5a, 0xffaac83c, 0xffe6aabe};
constexpr int PaletteSize = int(sizeof ToolPalette / sizeof ToolPalette[0]);
constexpr QRgb RapidColour = 0xff8c8c8c;
constexpr QRgb HomeColour = 0xffc8c8c8;

// How near a click must come to a move to pick it, in pixels.
constexpr double PickDistance = 6;
// Zoom stays where the float coordinates and the rasteriser hold up: from a
// speck to some ten nanometres a pixel.
constexpr double MinScale = 1e-4;
constexpr double MaxScale = 1e5;
constexpr double FitMargin = 12;
// Below this many moves a picture is drawn on one thread: starting others
// would cost more than it saves.
constexpr qsizetype ParallelFrom = 100000;

// Where a point lies against the drawing area, one bit a side: a segment both
// of whose ends share a bit cannot cross it.
struct Clip {
    double x0, y0, x1, y1;
    int code(const QPointF &q) const
    {
        return (q.x() < x0 ? 1 : q.x() > x1 ? 2 : 0) | (q.y() < y0 ? 4 : q.y() > y1 ? 8 : 0);
    }
};

double distanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    double t = len2 > 0 ? QPointF::dotProduct(p - a, ab) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF d = p - (a + t * ab);
    return std::hypot(d.x(), d.y());
}

QString sentLabel()
{
    return ToolpathView::tr("sent to here (control buffer ahead of spindle)");
}
} // namespace

ToolpathView::ToolpathView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(120, 90);
    updateMatrix();
}

ToolpathView::~ToolpathView() = default;

QColor ToolpathView::backgroundColor()
{
    return QColor(0x1e, 0x22, 0x27);
}

QColor ToolpathView::highlightColor()
{
    return QColor(0xff, 0xeb, 0x00);
}

QColor ToolpathView::sentMarkerColor()
{
    return QColor(0xff, 0x50, 0xff);
}

QColor ToolpathView::homeColor()
{
    return QColor::fromRgb(HomeColour);
}

QColor ToolpathView::toolColor(int tool)
{
    return QColor::fromRgb(ToolPalette[std::abs(tool) % PaletteSize]);
}

void ToolpathView::setResult(std::shared_ptr<const ToolpathResult> result)
{
    const bool wasLathe = m_result && m_result->lathe;
    const NcVec oldOrigin = m_result ? m_result->toolpath.origin() : NcVec{};
    const bool hadMoves = m_result && !m_result->toolpath.isEmpty();
    m_result = std::move(result);
    m_parts.clear(); // a large program's points are not kept for a small one
    m_home[0] = m_home[1] = m_home[2] = 0;
    if (!m_result) {
        invalidate();
        return;
    }
    const Toolpath &tp = m_result->toolpath;
    const NcVec origin = tp.origin();
    const NcExtents &e = m_result->extents;
    if (!e.empty()) {
        NcVec lo = e.min(), hi = e.max();
        for (int a = 0; a < 3; ++a) {
            if (!(lo[a] <= hi[a]))
                lo[a] = hi[a] = origin[a]; // an axis the program never gave
        }
        const double size =
            std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z, 10.0 /* a lone point */});
        // Above and beside the part, never in it: a move to the machine's home
        // must not be mistaken for a cut.
        const NcVec home = m_result->lathe ? NcVec{hi.x + 0.1 * size, 0, hi.z + 0.1 * size}
                                           : NcVec{lo.x, hi.y, hi.z + 0.1 * size};
        for (int a = 0; a < 3; ++a)
            m_home[a] = float(home[a] - origin[a]);
    }
    updateMatrix();
    if (m_fitted || !hadMoves || wasLathe != m_result->lathe) {
        zoomToFit();
        return;
    }
    // Keep what the user looks at where it was, although the stored
    // coordinates are now measured from another origin.
    const float shift[3] = {float(origin.x - oldOrigin.x), float(origin.y - oldOrigin.y),
                            float(origin.z - oldOrigin.z)};
    Projection linear = m_proj;
    linear.ox = linear.oy = 0;
    const QPointF d = linear.map(shift);
    m_proj.ox += d.x();
    m_proj.oy += d.y();
    invalidate();
}

void ToolpathView::setOrientation(Orientation orientation)
{
    m_orientation = orientation;
    switch (orientation) {
    case Orientation::Top:
        m_yaw = 0, m_pitch = 0;
        break;
    case Orientation::Front:
        m_yaw = 0, m_pitch = NcPi / 2;
        break;
    case Orientation::Side:
        m_yaw = -NcPi / 2, m_pitch = NcPi / 2;
        break;
    case Orientation::Iso:
        m_yaw = -NcPi / 4, m_pitch = std::acos(1 / std::sqrt(3.0));
        break;
    case Orientation::Orbit:
        break;
    }
    updateMatrix();
    zoomToFit();
}

void ToolpathView::setHighlightedLine(int line)
{
    if (line == m_highlightLine)
        return;
    m_highlightLine = line;
    update(); // an overlay: the cached path stays
}

void ToolpathView::setSentLine(int line)
{
    if (line == m_sentLine)
        return;
    m_sentLine = line;
    update();
}

void ToolpathView::updateMatrix()
{
    const double cy = std::cos(m_yaw), sy = std::sin(m_yaw);
    const double cp = std::cos(m_pitch), sp = std::sin(m_pitch);
    // Turn about Z by the yaw, then tilt away from the top view by the pitch.
    double right[3] = {cy, -sy, 0};
    double up[3] = {cp * sy, cp * cy, sp};
    if (m_result && m_result->lathe) {
        // A lathe is looked at with Z across and X (the radius) up.
        const double r[3] = {right[0], right[1], right[2]};
        const double u[3] = {up[0], up[1], up[2]};
        right[0] = r[1], right[1] = r[2], right[2] = r[0];
        up[0] = u[1], up[1] = u[2], up[2] = u[0];
    }
    for (int i = 0; i < 3; ++i) {
        m_proj.m[i] = m_scale * right[i];
        m_proj.m[3 + i] = -m_scale * up[i]; // pixels grow downwards
    }
    m_proj.scale = m_scale;
}

void ToolpathView::setRotation(double yaw, double pitch)
{
    // Orbit about the middle of the part, which stays where it is on screen.
    float centre[3] = {0, 0, 0};
    if (m_result && !m_result->extents.empty()) {
        const NcVec origin = m_result->toolpath.origin();
        for (int a = 0; a < 3; ++a) {
            const double lo = m_result->extents.min()[a], hi = m_result->extents.max()[a];
            if (lo <= hi)
                centre[a] = float((lo + hi) / 2 - origin[a]);
        }
    }
    const QPointF before = m_proj.map(centre);
    m_yaw = yaw;
    m_pitch = std::clamp(pitch, 0.0, NcPi);
    updateMatrix();
    const QPointF after = m_proj.map(centre);
    m_proj.ox += before.x() - after.x();
    m_proj.oy += before.y() - after.y();
    invalidate();
}

QPointF ToolpathView::project(const NcVec &p) const
{
    const NcVec origin = m_result ? m_result->toolpath.origin() : NcVec{};
    float rel[3];
    float in[3];
    for (int a = 0; a < 3; ++a)
        in[a] = std::isnan(p[a]) ? NAN : float(p[a] - origin[a]);
    substitute(in, rel);
    return m_proj.map(rel);
}

bool ToolpathView::substitute(const float *in, float *out, bool *exact) const
{
    int unknown = 0;
    for (int a = 0; a < 3; ++a) {
        if (std::isnan(in[a])) {
            out[a] = m_home[a];
            ++unknown;
        } else {
            out[a] = in[a];
        }
    }
    if (exact)
        *exact = unknown == 0;
    // An unknown axis is only drawn at the marker when the program says it is
    // the machine's home; where a program starts otherwise is not known.
    return unknown == 0 || (m_result && m_result->toolpath.usesMachineHome());
}

bool ToolpathView::moveFrom(qsizetype i, float *from, bool *exact) const
{
    const Toolpath &tp = m_result->toolpath;
    if (i > 0)
        return substitute(tp.at(i - 1).to, from, exact);
    const NcVec start = tp.from(0), origin = tp.origin();
    float rel[3];
    for (int a = 0; a < 3; ++a)
        rel[a] = std::isnan(start[a]) ? NAN : float(start[a] - origin[a]);
    return substitute(rel, from, exact);
}

template <class Emit>
void ToolpathView::walkMove(qsizetype i, const float *from, const float *to, bool exact,
                            const Projection &proj, Emit &&out) const
{
    const ToolpathMove &mv = m_result->toolpath.at(i);
    // An arc from or to the home marker has no true geometry: drawn straight.
    if (mv.moveKind() == NcMoveKind::Arc && exact)
        walkArc(mv, from, to, proj, out);
    out(proj.map(to));
}

template <class Emit>
void ToolpathView::walkArc(const ToolpathMove &mv, const float *from, const float *to,
                           const Projection &proj, Emit &out) const
{
    const NcPlaneAxes ax = planeAxes(mv.plane());
    const double cu = mv.center[ax.u], cv = mv.center[ax.v];
    double pu = from[ax.u] - cu, pv = from[ax.v] - cv;
    const double tu = to[ax.u] - cu, tv = to[ax.v] - cv;
    const double r = std::sqrt(pu * pu + pv * pv);
    const double tolerance = 0.5 / proj.scale; // half a pixel, in mm
    // Within half a pixel of its chord the arc is drawn as the chord. Most
    // arcs of a large program are tiny on screen: the test for the short way
    // round takes no trigonometry.
    if (r <= tolerance)
        return;
    const double cross = pu * tv - pv * tu, dot = pu * tu + pv * tv;
    const double rise = to[ax.n] - from[ax.n];
    if (mv.clockwise() ? cross < 0 : cross > 0) {
        const double half2 = ((pu - tu) * (pu - tu) + (pv - tv) * (pv - tv)) / 4;
        const double sagitta = r - std::sqrt(std::max(0.0, r * r - half2));
        if (sagitta <= tolerance) // a helix's rise follows its chord's
            return;
    }
    // The angle turned, in (0, 2π], as the interpreter measures it.
    double sweep = std::atan2(cross, dot);
    if (mv.clockwise())
        sweep = -sweep;
    if (sweep <= 1e-12)
        sweep += 2 * NcPi;
    // No chords at all for an arc wholly outside the picture.
    float c[3];
    c[ax.u] = float(cu), c[ax.v] = float(cv), c[ax.n] = from[ax.n];
    const QPointF cs = proj.map(c);
    const double reach = (r + std::abs(rise)) * proj.scale;
    if (cs.x() + reach < 0 || cs.x() - reach > proj.width || cs.y() + reach < 0 ||
        cs.y() - reach > proj.height)
        return;
    const double step = 2 * std::acos(std::max(-1.0, 1 - tolerance / r));
    const int n = int(std::clamp(std::ceil(sweep / step), 1.0, 4096.0));
    const double d = (mv.clockwise() ? -sweep : sweep) / n;
    const double cd = std::cos(d), sd = std::sin(d);
    float p[3];
    for (int k = 1; k < n; ++k) {
        const double u = pu * cd - pv * sd;
        pv = pu * sd + pv * cd;
        pu = u;
        p[ax.u] = float(cu + pu);
        p[ax.v] = float(cv + pv);
        p[ax.n] = float(from[ax.n] + rise * k / n);
        out(proj.map(p));
    }
}

// The segments a picture has drawn, so that one drawn over and over (every
// depth pass of a contour seen from above) reaches the rasteriser once.
class SegmentSet
{
public:
    // False when the key is there already.
    bool insert(std::uint64_t key)
    {
        if (2 * (m_used + 1) > m_slots.size()) {
            if (m_slots.size() >= MaxSlots)
                return true; // full: draw it again rather than grow without end
            grow();
        }
        size_t i = slot(key);
        while (m_slots[i] != 0) {
            if (m_slots[i] == key)
                return false;
            i = (i + 1) & (m_slots.size() - 1);
        }
        m_slots[i] = key;
        ++m_used;
        return true;
    }

private:
    static constexpr size_t MaxSlots = size_t(1) << 22;
    size_t slot(std::uint64_t key) const
    {
        return size_t((key * 0x9e3779b97f4a7c15u) >> 40) & (m_slots.size() - 1);
    }
    void grow()
    {
        std::vector<std::uint64_t> old(std::max<size_t>(4096, m_slots.size() * 2), 0);
        old.swap(m_slots);
        m_used = 0;
        for (std::uint64_t key : old) {
            if (key != 0)
                insert(key);
        }
    }

    std::vector<std::uint64_t> m_slots;
    size_t m_used = 0;
};

// Gathers what a style draws. A step to a neighbouring pixel is that pixel,
// plotted by hand: on a large program nearly every step is one, and going
// through the rasteriser for each would cost more than all the rest. Longer
// steps become polylines, broken where a segment cannot cross the picture;
// points that land in the pixel last drawn add nothing. What reaches the
// picture is then about as much as it has pixels, whatever the program's length.
struct ToolpathView::PathBuilder {
    Clip clip;
    Batch *batch = nullptr;
    int style = 0;
    SegmentSet seen;
    bool open = false; // a polyline ends at prev
    size_t runStart = 0;
    QPointF prev;
    int prevCode = 0;
    // The pixel the drawing has reached, and whether it is drawn yet (not
    // after a jump); Outside when it is outside the picture.
    int lastPx = Outside, lastPy = Outside;
    bool lastDrawn = false;

    static constexpr int Outside = std::numeric_limits<int>::min();

    void close()
    {
        if (!open)
            return;
        open = false;
        batch->runs.push_back(int(batch->points.size() - runStart));
    }
    void setBatch(Batch *b, int s)
    {
        close();
        batch = b;
        style = s;
    }
    // A segment between two pixels of the picture, either way round.
    std::uint64_t segmentKey(int px, int py) const
    {
        std::uint64_t a = std::uint64_t(lastPx + 2) << 15 | std::uint64_t(lastPy + 2);
        std::uint64_t b = std::uint64_t(px + 2) << 15 | std::uint64_t(py + 2);
        if (a > b)
            std::swap(a, b);
        return std::uint64_t(style) << 60 | a << 30 | b;
    }
    void operator()(const QPointF &q) { lineTo(q); }
    void moveTo(const QPointF &q)
    {
        close();
        prev = q;
        prevCode = clip.code(q);
        lastPx = prevCode ? Outside : int(q.x() + 8) - 8;
        lastPy = prevCode ? Outside : int(q.y() + 8) - 8;
        lastDrawn = false;
    }
    int width = 0, height = 0; // of the image, to which dots are kept
    void dot(int x, int y)
    {
        if (unsigned(x) < unsigned(width) && unsigned(y) < unsigned(height))
            batch->dots.push_back(std::uint32_t(y) << 16 | std::uint32_t(x));
    }
    Q_ALWAYS_INLINE void lineTo(const QPointF &q)
    {
        const int code = clip.code(q);
        if (code == 0 && lastPx != Outside) {
            // Inside the picture, where +8 keeps the truncation a floor.
            const int px = int(q.x() + 8) - 8, py = int(q.y() + 8) - 8;
            const int dx = px - lastPx, dy = py - lastPy;
            if (unsigned(dx + 1) <= 2 && unsigned(dy + 1) <= 2) {
                // The same pixel or the next: a plunge seen from above still
                // shows as a dot.
                if (!lastDrawn)
                    dot(lastPx, lastPy);
                if (dx | dy)
                    dot(px, py);
                close();
            } else if (!seen.insert(segmentKey(px, py))) {
                close(); // drawn already: another pass of the same contour
            } else {
                if (!open)
                    startRun();
                batch->points.push_back(q);
            }
            lastPx = px, lastPy = py;
            lastDrawn = true;
            if (dx | dy)
                prev = q; // within the pixel drawn, prev stays where the line ends
            prevCode = 0;
            return;
        }
        if (code & prevCode) {
            close(); // the segment cannot cross the picture
        } else {
            if (!open)
                startRun();
            batch->points.push_back(q);
        }
        prev = q;
        prevCode = code;
        lastPx = code ? Outside : int(q.x() + 8) - 8;
        lastPy = code ? Outside : int(q.y() + 8) - 8;
        lastDrawn = code == 0 && open;
    }
    void startRun()
    {
        runStart = batch->points.size();
        batch->points.push_back(prev);
        open = true;
    }
};

void ToolpathView::invalidate()
{
    m_cacheValid = false;
    update();
}

void ToolpathView::buildPath(const Projection &proj, qsizetype begin, qsizetype end,
                             std::vector<Batch> &batches) const
{
    for (Batch &b : batches) {
        b.points.clear();
        b.runs.clear();
        b.dots.clear();
    }
    const Toolpath &tp = m_result->toolpath;
    PathBuilder path;
    path.clip = Clip{-2.0, -2.0, proj.width + 2.0, proj.height + 2.0};
    path.width = int(proj.width);
    path.height = int(proj.height);
    path.batch = &batches[0];
    int style = 0;
    float prev[3];
    bool prevExact = false;
    bool prevDrawable = moveFrom(begin, prev, &prevExact);
    path.moveTo(proj.map(prev));
    for (qsizetype i = begin; i < end; ++i) {
        const ToolpathMove &mv = tp.at(i);
        float to[3] = {mv.to[0], mv.to[1], mv.to[2]};
        bool exact = !std::isnan(to[0]) && !std::isnan(to[1]) && !std::isnan(to[2]);
        const bool drawable = exact || substitute(mv.to, to, &exact);
        const int s = mv.moveKind() == NcMoveKind::Rapid ? 0 : 1 + mv.tool % PaletteSize;
        if (s != style) {
            style = s;
            path.setBatch(&batches[size_t(s)], s);
        }
        if (!drawable || !prevDrawable) {
            path.moveTo(proj.map(to));
        } else {
            if (mv.moveKind() == NcMoveKind::Arc && exact && prevExact)
                walkArc(mv, prev, to, proj, path);
            path.lineTo(proj.map(to));
        }
        prev[0] = to[0], prev[1] = to[1], prev[2] = to[2];
        prevDrawable = drawable;
        prevExact = exact;
    }
    path.close();
}

void ToolpathView::renderCache()
{
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (m_cache.size() != pixels)
        m_cache = QImage(pixels, QImage::Format_RGB32);
    m_cache.fill(backgroundColor());
    m_cache.setDevicePixelRatio(dpr);
    m_cacheOx = m_proj.ox;
    m_cacheOy = m_proj.oy;
    m_cacheValid = true;
    if (!m_result || m_result->toolpath.isEmpty() || pixels.isEmpty())
        return;

    // Built in the image's own pixels, so that a dot is one of them.
    Projection proj = m_proj;
    for (double &m : proj.m)
        m *= dpr;
    proj.ox *= dpr, proj.oy *= dpr, proj.scale *= dpr;
    proj.width = pixels.width();
    proj.height = pixels.height();

    // A large program is walked in parts at once, one a core: the user
    // interface waits for the picture anyway, and what one style draws looks
    // the same whichever part drew it first.
    const qsizetype count = m_result->toolpath.size();
    const int parts = count < ParallelFrom ? 1 : std::clamp(QThread::idealThreadCount(), 1, 4);
    m_parts.resize(size_t(parts));
    for (auto &batches : m_parts)
        batches.resize(1 + PaletteSize);
    std::vector<std::thread> helpers;
    for (int k = 1; k < parts; ++k)
        helpers.emplace_back([this, &proj, k, parts, count] {
            buildPath(proj, count * k / parts, count * (k + 1) / parts, m_parts[size_t(k)]);
        });
    buildPath(proj, 0, count / parts, m_parts[0]);
    for (std::thread &t : helpers)
        t.join();

    // Style by style, so that the pen is set once a style rather than at
    // every change from rapid to feed.
    m_cache.setDevicePixelRatio(1);
    QRgb *bits = reinterpret_cast<QRgb *>(m_cache.bits());
    const qsizetype stride = m_cache.bytesPerLine() / qsizetype(sizeof(QRgb));
    QPainter painter(&m_cache);
    for (size_t s = 0; s < size_t(1 + PaletteSize); ++s) {
        const QRgb colour = s == 0 ? RapidColour : ToolPalette[s - 1];
        QPen pen(QColor::fromRgb(colour), 0);
        if (s == 0)
            pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        for (const auto &batches : m_parts) {
            const Batch &b = batches[s];
            const QPointF *p = b.points.data();
            for (int n : b.runs) {
                painter.drawPolyline(p, n);
                p += n;
            }
            for (std::uint32_t d : b.dots)
                bits[qsizetype(d >> 16) * stride + (d & 0xffff)] = colour;
        }
    }
    painter.end();
    m_cache.setDevicePixelRatio(dpr);
}

void ToolpathView::drawOverlays(QPainter &painter)
{
    m_proj.width = width();
    m_proj.height = height();
    const Toolpath &tp = m_result->toolpath;
    if (tp.usesMachineHome()) {
        const QPointF h = m_proj.map(m_home);
        painter.setPen(QPen(QColor::fromRgb(HomeColour), 0));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(h, 5, 5);
        painter.drawLine(h - QPointF(8, 0), h + QPointF(8, 0));
        painter.drawLine(h - QPointF(0, 8), h + QPointF(0, 8));
        drawLabel(painter, h, tr("home"));
    }
    if (m_highlightLine > 0) {
        QPen pen(highlightColor(), 3);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        const Clip clip{-10.0, -10.0, width() + 10.0, height() + 10.0};
        QPolygonF line;
        const QList<qsizetype> moves = tp.movesOfLine(m_highlightLine);
        for (qsizetype i : moves) {
            float from[3], to[3];
            bool fromExact = false, toExact = false;
            if (!moveFrom(i, from, &fromExact) || !substitute(tp.at(i).to, to, &toExact))
                continue;
            line.clear();
            QPointF prev = m_proj.map(from);
            line.append(prev);
            walkMove(i, from, to, fromExact && toExact, m_proj, [&](const QPointF &q) {
                // Nothing far outside reaches the wide-pen rasteriser.
                if (clip.code(q) & clip.code(prev)) {
                    if (line.size() > 1)
                        painter.drawPolyline(line);
                    line.clear();
                }
                if (line.isEmpty())
                    line.append(prev);
                line.append(q);
                prev = q;
            });
            if (line.size() > 1)
                painter.drawPolyline(line);
            // A move seen end on (a plunge from above) is still marked.
            const QRectF extent = line.boundingRect();
            if (!line.isEmpty() && extent.width() < 1 && extent.height() < 1)
                painter.drawPoint(line.first());
        }
    }
    if (m_sentLine >= 0) {
        const qsizetype i = tp.lastMoveUpToLine(m_sentLine);
        float to[3];
        if (i >= 0 && substitute(tp.at(i).to, to)) {
            const QPointF at = m_proj.map(to);
            const QPolygonF diamond{at + QPointF(0, -7), at + QPointF(7, 0), at + QPointF(0, 7),
                                    at + QPointF(-7, 0)};
            painter.setPen(QPen(Qt::black, 0));
            painter.setBrush(sentMarkerColor());
            painter.drawPolygon(diamond);
            painter.setPen(sentMarkerColor());
            drawLabel(painter, at, sentLabel());
        }
    }
}

void ToolpathView::drawLabel(QPainter &painter, QPointF at, const QString &text) const
{
    // Beside the marker, kept inside the picture.
    const QRectF box = painter.fontMetrics().boundingRect(text);
    QPointF p = at + QPointF(10, -8);
    p.setX(std::clamp(p.x(), 2.0, std::max(2.0, width() - box.width() - 2)));
    p.setY(std::clamp(p.y(), box.height(), std::max(box.height(), height() - 4.0)));
    painter.drawText(p, text);
}

void ToolpathView::paintEvent(QPaintEvent *)
{
    if (!m_cacheValid || m_cache.size() != (QSizeF(size()) * devicePixelRatioF()).toSize())
        renderCache();
    QPainter painter(this);
    const QPointF shift(m_proj.ox - m_cacheOx, m_proj.oy - m_cacheOy);
    if (!shift.isNull())
        painter.fillRect(rect(), backgroundColor()); // what a pan uncovers
    painter.drawImage(shift, m_cache);
    if (!m_result)
        return;
    if (m_result->toolpath.isEmpty()) {
        painter.setPen(Qt::lightGray);
        painter.drawText(rect(), Qt::AlignCenter,
                         m_result->error.isEmpty() ? tr("No moves") : m_result->error);
        return;
    }
    drawOverlays(painter);
}

void ToolpathView::boxCorners(float corners[9][3], int *count) const
{
    *count = 0;
    if (!m_result || m_result->extents.empty())
        return;
    const NcVec origin = m_result->toolpath.origin();
    NcVec lo = m_result->extents.min(), hi = m_result->extents.max();
    for (int a = 0; a < 3; ++a) {
        if (!(lo[a] <= hi[a]))
            lo[a] = hi[a] = origin[a];
    }
    for (int k = 0; k < 8; ++k) {
        corners[k][0] = float((k & 1 ? hi.x : lo.x) - origin.x);
        corners[k][1] = float((k & 2 ? hi.y : lo.y) - origin.y);
        corners[k][2] = float((k & 4 ? hi.z : lo.z) - origin.z);
    }
    *count = 8;
    if (m_result->toolpath.usesMachineHome()) {
        std::copy(m_home, m_home + 3, corners[8]);
        *count = 9;
    }
}

void ToolpathView::zoomToFit()
{
    float corners[9][3];
    int count = 0;
    boxCorners(corners, &count);
    m_fitted = true;
    if (count == 0) {
        m_scale = 1;
        updateMatrix();
        m_proj.ox = width() / 2.0;
        m_proj.oy = height() / 2.0;
        invalidate();
        return;
    }
    // The box's extent on screen at one pixel a millimetre.
    m_scale = 1;
    updateMatrix();
    m_proj.ox = m_proj.oy = 0;
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (int k = 0; k < count; ++k) {
        const QPointF q = m_proj.map(corners[k]);
        x0 = std::min(x0, q.x()), x1 = std::max(x1, q.x());
        y0 = std::min(y0, q.y()), y1 = std::max(y1, q.y());
    }
    const double w = std::max(1.0, width() - 2 * FitMargin);
    const double h = std::max(1.0, height() - 2 * FitMargin);
    // A path seen edge on (a flat part from the front) has no height: it is
    // fitted by its width alone.
    const double bw = std::max(x1 - x0, 1e-6), bh = std::max(y1 - y0, 1e-6);
    m_scale = std::clamp(std::min(w / bw, h / bh), MinScale, MaxScale);
    updateMatrix();
    m_proj.ox = width() / 2.0 - m_scale * (x0 + x1) / 2;
    m_proj.oy = height() / 2.0 - m_scale * (y0 + y1) / 2;
    invalidate();
}

void ToolpathView::resizeEvent(QResizeEvent *)
{
    if (m_fitted)
        zoomToFit();
    else
        invalidate();
}

int ToolpathView::lineAt(const QPointF &pos) const
{
    if (!m_result || m_result->toolpath.isEmpty())
        return 0;
    const Toolpath &tp = m_result->toolpath;
    Projection proj = m_proj;
    proj.width = width();
    proj.height = height();
    double best = PickDistance;
    int line = 0;
    float from[3];
    bool fromExact = false;
    bool fromDrawable = moveFrom(0, from, &fromExact);
    for (qsizetype i = 0; i < tp.size(); ++i) {
        float to[3];
        bool exact = false;
        const bool drawable = substitute(tp.at(i).to, to, &exact);
        if (drawable && fromDrawable) {
            QPointF prev = proj.map(from);
            walkMove(i, from, to, exact && fromExact, proj, [&](const QPointF &q) {
                const double lox = std::min(prev.x(), q.x()), hix = std::max(prev.x(), q.x());
                const double loy = std::min(prev.y(), q.y()), hiy = std::max(prev.y(), q.y());
                if (pos.x() >= lox - best && pos.x() <= hix + best && pos.y() >= loy - best &&
                    pos.y() <= hiy + best) {
                    const double d = distanceToSegment(pos, prev, q);
                    if (d <= best) {
                        // Of moves drawn over each other, the later in the program.
                        best = d;
                        line = int(tp.at(i).line);
                    }
                }
                prev = q;
            });
        }
        std::copy(to, to + 3, from);
        fromDrawable = drawable;
        fromExact = exact;
    }
    return line;
}

void ToolpathView::mousePressEvent(QMouseEvent *event)
{
    m_drag = Drag::Pending;
    m_dragButton = event->button();
    m_pressPos = m_lastPos = event->position();
}

void ToolpathView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    if (m_drag == Drag::Pending) {
        if ((pos - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            return;
        const bool turning =
            m_orientation == Orientation::Iso || m_orientation == Orientation::Orbit;
        m_drag = m_dragButton == Qt::LeftButton && turning ? Drag::Orbit : Drag::Pan;
    }
    const QPointF delta = pos - m_lastPos;
    m_lastPos = pos;
    if (m_drag == Drag::Pan) {
        // Only shifts the cached picture; it is drawn again when the drag ends.
        m_proj.ox += delta.x();
        m_proj.oy += delta.y();
        m_fitted = false;
        update();
    } else if (m_drag == Drag::Orbit) {
        m_orientation = Orientation::Orbit;
        m_fitted = false;
        setRotation(m_yaw + delta.x() * 0.01, m_pitch - delta.y() * 0.01);
    }
}

void ToolpathView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != m_dragButton)
        return; // another button let go: the drag goes on
    const Drag drag = m_drag;
    m_drag = Drag::None;
    if (drag == Drag::Pan) {
        invalidate();
    } else if (drag == Drag::Pending && event->button() == Qt::LeftButton) {
        if (const int line = lineAt(event->position()); line > 0)
            emit moveClicked(line);
    }
}

void ToolpathView::wheelEvent(QWheelEvent *event)
{
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0)
        return;
    const double scale = std::clamp(m_scale * std::pow(1.25, notches), MinScale, MaxScale);
    const double f = scale / m_scale;
    // The point under the cursor stays under it.
    const QPointF c = event->position();
    m_proj.ox = c.x() - f * (c.x() - m_proj.ox);
    m_proj.oy = c.y() - f * (c.y() - m_proj.oy);
    m_scale = scale;
    updateMatrix();
    m_fitted = false;
    invalidate();
    event->accept();
}
