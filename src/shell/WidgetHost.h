/*
 * Declares a host that shows messages over an owner widget, which may be set after construction,
 * and that records whether it has set a busy cursor.
 */
#pragma once

#include "host/Host.h"

class QWidget;

// The editor's host: message boxes over the main window.
class WidgetHost : public EventLoopHost
{
public:
    explicit WidgetHost(QWidget *owner = nullptr) : m_owner(owner) {}
    void setOwner(QWidget *owner) { m_owner = owner; }

    MsgAnswer message(const QString &text, MsgIcon icon, MsgButtons buttons,
                      const QString &title) override;
    void setBusyCursor(bool busy) override;

private:
    QWidget *m_owner = nullptr;
    bool m_busy = false;
};
