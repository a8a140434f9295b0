#include "shell/BarCheckMark.h"

#include <QAction>
#include <QEvent>
#include <QWidget>

BarCheckMark::BarCheckMark(QAction *item, QWidget *bar) : QObject(bar), m_item(item)
{
    m_item->setCheckable(true);
    m_item->setChecked(!bar->isHidden());
    bar->installEventFilter(this);
}

bool BarCheckMark::eventFilter(QObject *watched, QEvent *event)
{
    // ShowToParent and HideToParent come with every explicit show and hide,
    // also while the main window is hidden or minimised; the plain show and
    // hide events also come when only the window around the bar changes.
    if (event->type() == QEvent::ShowToParent)
        m_item->setChecked(true);
    else if (event->type() == QEvent::HideToParent)
        m_item->setChecked(false);
    return QObject::eventFilter(watched, event);
}
