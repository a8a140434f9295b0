/*
 * Draws every picture in code with QPainter: the 24-pixel toolbar icons, the application icon and
 * the start-up splash. The toolbar icons are built from three shapes: page(), arrow() and
 * machine(). The application icon is painted on any painter the caller gives. The splash scales
 * its drawing and its text to the size it is asked for.
 */
#include "shell/Pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Pictures {

namespace {

// The shared palette. page() fills with kPaper but keeps whatever pen the caller set, so its
// outline takes the caller's colour and width.
const QColor kInk(0x20, 0x30, 0x48);
const QColor kPaper(0xfa, 0xfa, 0xf5);
const QColor kAccent(0xe0, 0x70, 0x10);
const QColor kSteel(0x70, 0x88, 0xa0);

// A sheet with its top-right corner cut off 5 units along each edge.
void page(QPainter &p, const QRectF &r)
{
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - 5, r.top());
    path.lineTo(r.right(), r.top() + 5);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    p.setBrush(kPaper);
    p.drawPath(path);
}

// Draws the shaft, then a filled head whose tip lies 2 units beyond `to` and whose base lies 5
// units back, 4 units to each side. For (6,20) to (12,20): the direction is (1,0) and the normal
// is (0,1), so the head corners are (14,20), (7,24) and (7,16).
void arrow(QPainter &p, QPointF from, QPointF to)
{
    p.setPen(QPen(kAccent, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(from, to);
    // The divisor is at least 1, so a zero-length arrow gives a zero direction and a head shrunk
    // to one point instead of a division by zero.
    const QPointF d = (to - from) / std::max(1.0, std::hypot((to - from).x(), (to - from).y()));
    const QPointF n(-d.y(), d.x());
    QPolygonF head({to + d * 2, to - d * 5 + n * 4, to - d * 5 - n * 4});
    p.setBrush(kAccent);
    p.drawPolygon(head);
}

// A steel box with a green strip over its top third, inset 2 units.
void machine(QPainter &p, const QRectF &r)
{
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(kSteel);
    p.drawRoundedRect(r, 2, 2);
    p.setBrush(QColor(0x30, 0xd0, 0x60));
    p.drawRect(QRectF(r.left() + 2, r.top() + 2, r.width() - 4, r.height() / 3));
}

// Every toolbar picture is 24 by 24 on a transparent ground. Keys are compared exactly, including
// case, and a key that no branch matches gives a blank transparent picture.
QPixmap draw(const QString &key)
{
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 1.5));
    if (key == QLatin1String("New")) {
        page(p, QRectF(5, 2, 14, 20));
        p.setPen(QPen(kAccent, 2));
        p.drawLine(QPointF(12, 8), QPointF(12, 16));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
    } else if (key == QLatin1String("Open")) {
        p.setBrush(QColor(0xf0, 0xc0, 0x50));
        p.drawRect(QRectF(2, 6, 20, 14));
        p.setBrush(QColor(0xf8, 0xd8, 0x80));
        QPolygonF lid({{2, 20}, {6, 10}, {23, 10}, {20, 20}});
        p.drawPolygon(lid);
    } else if (key == QLatin1String("Save")) {
        p.setBrush(kSteel);
        p.drawRoundedRect(QRectF(3, 3, 18, 18), 2, 2);
        p.setBrush(kPaper);
        p.drawRect(QRectF(6, 3, 12, 7));
        p.setBrush(kInk);
        p.drawRect(QRectF(7, 14, 10, 6));
    } else if (key == QLatin1String("Print")) {
        page(p, QRectF(7, 2, 10, 8));
        p.setBrush(kSteel);
        p.drawRoundedRect(QRectF(2, 9, 20, 9), 2, 2);
        page(p, QRectF(6, 15, 12, 7));
    } else if (key == QLatin1String("Cut")) {
        p.setPen(QPen(kInk, 2));
        p.drawLine(QPointF(7, 3), QPointF(15, 15));
        p.drawLine(QPointF(17, 3), QPointF(9, 15));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kAccent, 2));
        p.drawEllipse(QPointF(7, 18), 3.5, 3.5);
        p.drawEllipse(QPointF(17, 18), 3.5, 3.5);
    } else if (key == QLatin1String("Copy")) {
        page(p, QRectF(3, 2, 12, 15));
        page(p, QRectF(9, 7, 12, 15));
    } else if (key == QLatin1String("Paste")) {
        p.setBrush(QColor(0xb0, 0x80, 0x50));
        p.drawRoundedRect(QRectF(3, 4, 15, 18), 2, 2);
        p.setBrush(kSteel);
        p.drawRect(QRectF(7, 2, 7, 4));
        page(p, QRectF(10, 9, 11, 13));
    } else if (key == QLatin1String("image1")) {
        page(p, QRectF(1, 4, 9, 12));
        machine(p, QRectF(14, 6, 9, 16));
        arrow(p, QPointF(6, 20), QPointF(12, 20));
    } else if (key == QLatin1String("Image21")) {
        page(p, QRectF(1, 4, 9, 12));
        machine(p, QRectF(14, 6, 9, 16));
        arrow(p, QPointF(12, 20), QPointF(5, 20));
    } else if (key == QLatin1String("Image3")) {
        machine(p, QRectF(12, 6, 11, 16));
        p.setPen(QPen(kAccent, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt measures arc angles in sixteenths of a degree. This arc starts at 30° and runs 300°,
        // leaving a 60° gap on the right, the side the arrow below points at.
        p.drawArc(QRectF(1, 4, 12, 14), 30 * 16, 300 * 16);
        arrow(p, QPointF(8, 11), QPointF(11, 11));
    }
    return pm;
}

} // namespace

QIcon toolbarIcon(const QString &key)
{
    return QIcon(draw(key));
}

void paintApplicationIcon(QPainter &p)
{
    // save() and restore() leave the caller's pen, brush and hints as they were, so the caller can
    // scale the painter and keep using it.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    // The rounded square leaves a margin of 2 units inside the 64-unit square.
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
    p.setPen(QPen(kAccent, 6, Qt::SolidLine, Qt::RoundCap));
    // The three strokes join into one N-shaped line.
    p.drawLine(QPointF(18, 46), QPointF(18, 18));
    p.drawLine(QPointF(18, 18), QPointF(46, 46));
    p.drawLine(QPointF(46, 46), QPointF(46, 18));
    p.restore();
}

QIcon applicationIcon()
{
    QPixmap pm(ApplicationIconSize, ApplicationIconSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintApplicationIcon(p);
    // Painting is finished before the pixmap goes into the icon, so the icon gets the complete
    // picture.
    p.end();
    return QIcon(pm);
}

QPixmap splash(const QSize &size)
{
    // A new QPixmap has undefined contents; the gradient fill below covers every pixel.
    QPixmap pm(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, QColor(0x1c, 0x2a, 0x40));
    g.setColorAt(1, QColor(0x3a, 0x52, 0x70));
    p.fillRect(pm.rect(), g);

    // A tool path over a part: the program's work in one picture.
    const qreal w = size.width(), h = size.height();
    p.setPen(QPen(QColor(0x70, 0x88, 0xa0), 2));
    p.setBrush(QColor(0x50, 0x68, 0x80));
    // The part covers 55 to 90 percent of the width and 42 to 77 percent of the height.
    p.drawRoundedRect(QRectF(w * 0.55, h * 0.42, w * 0.35, h * 0.35), 8, 8);
    QPainterPath path;
    path.moveTo(w * 0.58, h * 0.74);
    // Six passes climb 0.05 of the height each, starting at 0.74. The last one, i = 5, starts at
    // 0.49 and ends at 0.44, just inside the part's top edge at 0.42.
    for (int i = 0; i < 6; ++i) {
        const qreal y = h * (0.74 - i * 0.05);
        path.lineTo(w * 0.87, y);
        path.lineTo(w * 0.87, y - h * 0.025);
        path.lineTo(w * 0.58, y - h * 0.025);
        path.lineTo(w * 0.58, y - h * 0.05);
    }
    p.setPen(QPen(kAccent, 2, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);

    p.setPen(Qt::white);
    QFont title(QStringLiteral("DejaVu Sans"));
    // Font sizes follow the height. At the 433-pixel start-up size this gives a title of 51 pixels
    // and a subtitle of 19.
    title.setPixelSize(static_cast<int>(h * 0.12));
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRectF(w * 0.06, h * 0.1, w * 0.9, h * 0.2), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("NCOrvex"));
    QFont sub = title;
    sub.setBold(false);
    sub.setPixelSize(static_cast<int>(h * 0.045));
    p.setFont(sub);
    p.drawText(QRectF(w * 0.06, h * 0.3, w * 0.5, h * 0.3), Qt::AlignLeft | Qt::TextWordWrap,
               QStringLiteral("NC program editor and serial link for the Orvex machining centre"));
    p.setPen(QColor(0xc0, 0xc8, 0xd0));
    // NCORVEX_VERSION is joined to the text by string-literal concatenation, so it must expand to
    // a string literal.
    p.drawText(QRectF(w * 0.06, h * 0.86, w * 0.9, h * 0.08), Qt::AlignLeft,
               QStringLiteral("Version " NCORVEX_VERSION " \u2014 GPL-3.0-or-later"));
    return pm;
}

} // namespace Pictures
