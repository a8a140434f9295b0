#include "link/DevicesInUse.h"

#include <QFileInfo>
#include <QHash>

namespace
{
struct Holder {
    const void *owner;
    QString user;
};

// One user-interface thread runs every operation: no lock.
QHash<QString, Holder> &held()
{
    static QHash<QString, Holder> devices;
    return devices;
}

// A device reached by two names (a link in /dev/serial/by-id and its
// target) is one device.
QString key(const QString &device)
{
    const QString canonical = QFileInfo(device).canonicalFilePath();
    return canonical.isEmpty() ? device : canonical;
}
} // namespace

namespace DevicesInUse
{

QString holder(const QString &device, const void *self)
{
    const auto it = held().constFind(key(device));
    if (it == held().cend() || it->owner == self)
        return QString();
    return it->user;
}

QString refusal(const QString &device, const void *self)
{
    const QString user = holder(device, self);
    if (user.isEmpty())
        return QString();
    return QStringLiteral("%1 is in use by %2.").arg(device, user);
}

void hold(const QString &device, const void *owner, const QString &user)
{
    held().insert(key(device), Holder{owner, user});
}

void release(const void *owner)
{
    auto &devices = held();
    for (auto it = devices.begin(); it != devices.end();) {
        if (it->owner == owner)
            it = devices.erase(it);
        else
            ++it;
    }
}

} // namespace DevicesInUse
