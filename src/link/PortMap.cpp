/*
 * Holds a device path for each of COM 1 to 4, defaulting to the platform's names; setting an empty
 * path restores that default.
 */
#include "link/PortMap.h"

PortMap::PortMap()
{
    for (int com = 1; com <= 4; ++com)
        m_devices[com - 1] = defaultDevice(com);
}

QString PortMap::defaultDevice(int com)
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(com);
#else
    // COM 1 gives /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(com - 1);
#endif
}

QString PortMap::device(int com) const
{
    if (com < 1 || com > 4)
        return QString();
    return m_devices[com - 1];
}

void PortMap::setDevice(int com, const QString &path)
{
    if (com < 1 || com > 4)
        return;
    m_devices[com - 1] = path.isEmpty() ? defaultDevice(com) : path;
}
