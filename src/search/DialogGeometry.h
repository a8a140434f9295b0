#pragma once

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

// The dialogs are laid out in twips (1/1440 inch), converted with the
// screen's logical DPI so that they keep their proportions on any screen.
namespace DialogGeometry
{

inline int px(int twips)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return qRound(twips * dpi / 1440.0);
}

inline QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

} // namespace DialogGeometry
