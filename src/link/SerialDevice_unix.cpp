#include "link/SerialDevicePlatform.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace SerialDevicePlatform
{

int osOutputQueue(qintptr handle)
{
    int queued = 0;
    if (handle < 0 || ::ioctl(int(handle), TIOCOUTQ, &queued) != 0)
        return 0;
    return queued;
}

bool resumeOnlyOnXon(qintptr handle, QString *reason)
{
    termios tio;
    if (::tcgetattr(int(handle), &tio) != 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!(tio.c_iflag & IXANY))
        return true;
    tio.c_iflag &= ~tcflag_t(IXANY);
    if (::tcsetattr(int(handle), TCSANOW, &tio) != 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

bool accessDenied(const QString &device)
{
    const QByteArray path = QFile::encodeName(device);
    return ::access(path.constData(), F_OK) == 0 && ::access(path.constData(), R_OK | W_OK) != 0;
}

} // namespace SerialDevicePlatform
