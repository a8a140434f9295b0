#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;

// The program's own pictures, drawn rather than shipped as files.
namespace Pictures {
// Toolbar pictures by key: "New", "Open", "Save", "Print", "Cut", "Copy",
// "Paste", "image1" (to the control), "Image21" (from the control),
// "Image3" (DNC).
QIcon toolbarIcon(const QString &key);
QIcon applicationIcon();
// The program's icon drawn on a square of ApplicationIconSize units; the
// installed icon files are rendered from it, so the menu shows what the
// window shows.
constexpr int ApplicationIconSize = 64;
void paintApplicationIcon(QPainter &p);
QPixmap splash(const QSize &size);
} // namespace Pictures
