#pragma once

#include <QAccessible>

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
