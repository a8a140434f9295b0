#pragma once

#include <QObject>

class QAction;
class QWidget;

// Keeps a View menu item's check mark on its bar's visibility, whatever
// showed or hid the bar: the item itself, code, or Qt's own context menu of
// the main window, which offers a toolbar toggle of its own. Owned by the
// bar.
class BarCheckMark : public QObject
{
public:
    BarCheckMark(QAction *item, QWidget *bar);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *m_item;
};
