/*
 * Defers a callback until a window's first show or paint event. It does this with an event-filter
 * object parented to the window, which removes itself after it fires. The action always runs from
 * a zero-delay timer, never inside the event itself.
 */
#include "shell/WhenShown.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace
{

// Runs the action from the event loop after the window's first event of a type.
class EventWatch : public QObject
{
public:
    EventWatch(QWidget *window, QEvent::Type type, std::function<void()> action)
        : QObject(window), m_window(window), m_type(type), m_action(std::move(action))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == m_type) {
            // The action is moved into the timer, because this object is deleted soon after. With
            // the window as the context, the call is dropped if the window is destroyed first.
            QTimer::singleShot(0, m_window, std::move(m_action));
            m_window->removeEventFilter(this);
            deleteLater();
        }
        // The event is never consumed, so the window still receives it.
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_window;
    QEvent::Type m_type;
    std::function<void()> m_action;
};

} // namespace

void whenShown(QWidget *window, std::function<void()> action)
{
    if (window->isVisible())
        QTimer::singleShot(0, window, std::move(action));
    else
        new EventWatch(window, QEvent::Show, std::move(action));
}

void afterFirstPaint(QWidget *window, std::function<void()> action)
{
    new EventWatch(window, QEvent::Paint, std::move(action));
}
