#pragma once

#include "NcMove.h"
#include "Toolpath.h"

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

struct ToolpathResult;

// Draws a program's toolpath with QPainter alone (no GPU is assumed): flat
// top, front and side views, an isometric one and a free orbit. The path is
// drawn into an image that is kept while nothing changes, so that the caret's
// highlight and the sent-block marker, drawn over it, cost nothing like a
// redraw of millions of moves.
class ToolpathView : public QWidget
{
    Q_OBJECT
public:
    enum class Orientation { Top, Front, Side, Iso, Orbit };

    explicit ToolpathView(QWidget *parent = nullptr);
    ~ToolpathView() override;

    // The picture to show; null shows none. The view is fitted to it unless
    // the user has zoomed or panned since the last fit.
    void setResult(std::shared_ptr<const ToolpathResult> result);
    const std::shared_ptr<const ToolpathResult> &result() const { return m_result; }

    // Turns to a view and fits the path into it.
    void setOrientation(Orientation orientation);
    Orientation orientation() const { return m_orientation; }
    void zoomToFit();

    // The moves of this line (1-based) drawn thick; 0 for none.
    void setHighlightedLine(int line);
    // The last block the control has been sent: marked at the end of its
    // moves; -1 for none.
    void setSentLine(int line);
    int sentLine() const { return m_sentLine; }

    // Where a point in program coordinates (mm) is drawn, in widget pixels.
    QPointF project(const NcVec &p) const;

    static QColor backgroundColor();
    static QColor highlightColor();
    static QColor sentMarkerColor();
    static QColor homeColor();
    static QColor toolColor(int tool);

signals:
    // A click landed on (within a few pixels of) a move of this line.
    void moveClicked(int line);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    // The projection of the stored (origin-relative) coordinates to pixels.
    struct Projection {
        double m[6] = {1, 0, 0, 0, -1, 0}; // two rows: x right, y down
        double ox = 0, oy = 0;
        double scale = 1;             // pixels per mm
        double width = 0, height = 0; // of the picture, in pixels
        QPointF map(const float *p) const
        {
            return {m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + ox,
                    m[3] * p[0] + m[4] * p[1] + m[5] * p[2] + oy};
        }
    };
    enum class Drag { None, Pending, Pan, Orbit };

    void setRotation(double yaw, double pitch);
    void updateMatrix();
    void invalidate();
    void renderCache();
    void drawOverlays(QPainter &painter);
    void drawLabel(QPainter &painter, QPointF at, const QString &text) const;
    // Where move i starts, origin-relative, with the home marker standing in
    // for unknown axes; false when it cannot be drawn. `exact`: no axis was
    // stood in for.
    bool moveFrom(qsizetype i, float *from, bool *exact = nullptr) const;
    bool substitute(const float *in, float *out, bool *exact = nullptr) const;
    // The projected points of move i after its start: an arc's chords, then its end.
    template <class Emit>
    void walkMove(qsizetype i, const float *from, const float *to, bool exact,
                  const Projection &proj, Emit &&out) const;
    // An arc's chords before its end, as few as keep within half a pixel.
    template <class Emit>
    void walkArc(const ToolpathMove &mv, const float *from, const float *to, const Projection &proj,
                 Emit &out) const;
    int lineAt(const QPointF &pos) const;
    void boxCorners(float corners[9][3], int *count) const;

    std::shared_ptr<const ToolpathResult> m_result;
    Orientation m_orientation = Orientation::Top;
    double m_yaw = 0;
    double m_pitch = 0;
    double m_scale = 1; // pixels per mm
    Projection m_proj;
    bool m_fitted = true;        // the user has not zoomed or panned since the last fit
    float m_home[3] = {0, 0, 0}; // the home marker, origin-relative

    int m_highlightLine = 0;
    int m_sentLine = -1;

    // The rendered path and the offset it was rendered at: a pan only shifts it.
    QImage m_cache;
    bool m_cacheValid = false;
    double m_cacheOx = 0, m_cacheOy = 0;

    Drag m_drag = Drag::None;
    Qt::MouseButton m_dragButton = Qt::NoButton;
    QPointF m_pressPos;
    QPointF m_lastPos;

    // The polylines of one style. Kept between renders: a large program would
    // otherwise allocate megabytes of points on every pan.
    struct Batch {
        std::vector<QPointF> points;
        std::vector<int> runs;           // lengths of consecutive polylines in points
        std::vector<std::uint32_t> dots; // single pixels, y << 16 | x
    };
    struct PathBuilder;
    // Moves begin..end into one batch a style; safe on any thread.
    void buildPath(const Projection &proj, qsizetype begin, qsizetype end,
                   std::vector<Batch> &batches) const;
    std::vector<std::vector<Batch>> m_parts; // one a thread drawing
};
