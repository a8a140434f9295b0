#include "shell/WhenShown.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

class ShowWatch : public QObject
{
public:
    ShowWatch(QWidget *window, std::function<void()> action)
        : QObject(window), m_window(window), m_action(std::move(action))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Show) {
            QTimer::singleShot(0, m_window, std::move(m_action));
            m_window->removeEventFilter(this);
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_window;
    std::function<void()> m_action;
};

} // namespace

void whenShown(QWidget *window, std::function<void()> action)
{
    if (window->isVisible())
        QTimer::singleShot(0, window, std::move(action));
    else
        new ShowWatch(window, std::move(action));
}
