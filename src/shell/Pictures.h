#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The program's own pictures, drawn rather than shipped as files.
namespace Pictures {
// Toolbar pictures by key: "New", "Open", "Save", "Print", "Cut", "Copy",
// "Paste", "image1" (to the control), "Image21" (from the control),
// "Image3" (DNC).
QIcon toolbarIcon(const QString &key);
QIcon applicationIcon();
QPixmap splash(const QSize &size);
} // namespace Pictures
