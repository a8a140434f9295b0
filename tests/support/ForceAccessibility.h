#pragma once

#include <QAccessible>
#include <QStringList>

// Qt switches accessibility on when a platform bridge asks for it; the
// offscreen platform has no bridge, so the switch Qt's own tests use is
// declared here (exported by QtGui, not in the installed headers).
class QPlatformAccessibility
{
public:
    void setActive(bool active);
};
class QPlatformIntegration
{
public:
    QPlatformAccessibility *accessibility() const;
};
class QGuiApplicationPrivate
{
public:
    static QPlatformIntegration *platform_integration;
};

// Accessibility on or off as a screen reader's bridge would set it; false
// when the platform would not.
inline bool forceAccessibility(bool on)
{
    QAccessible::setActive(on);
    if (QPlatformIntegration *platform = QGuiApplicationPrivate::platform_integration) {
        if (QPlatformAccessibility *accessibility = platform->accessibility())
            accessibility->setActive(on);
    }
    return QAccessible::isActive() == on;
}

// What a screen reader hears of the edits, once heardEdit is installed as
// the update handler: inserted (+) or removed (-), at an offset, with the
// text.
inline QStringList &heardEdits()
{
    static QStringList heard;
    return heard;
}

inline void heardEdit(QAccessibleEvent *event)
{
    if (event->type() == QAccessible::TextInserted) {
        const auto *e = static_cast<QAccessibleTextInsertEvent *>(event);
        heardEdits() << QStringLiteral("+%1 %2").arg(e->changePosition()).arg(e->textInserted());
    } else if (event->type() == QAccessible::TextRemoved) {
        const auto *e = static_cast<QAccessibleTextRemoveEvent *>(event);
        heardEdits() << QStringLiteral("-%1 %2").arg(e->changePosition()).arg(e->textRemoved());
    }
}
