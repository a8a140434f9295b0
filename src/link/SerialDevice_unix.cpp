/*
 * Implements the platform calls for POSIX terminals with termios, ioctl, poll and flock. Most
 * calls act on the descriptor QSerialPort holds for the open port. presetLine and restoreLine
 * instead open the device by path on a short-lived descriptor, change or put back a termios block,
 * and close it again. drainOutput polls the output queue once a millisecond until it empties or
 * its time runs out; the other calls poll with a zero timeout and do not wait for the line.
 */
#include "link/SerialDevicePlatform.h"
#include "link/TermiosSpeed.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace SerialDevicePlatform
{

int osOutputQueue(qintptr handle)
{
    int queued = 0;
    // A negative handle and a failed ioctl both read as an empty queue, so drainOutput stops
    // instead of looping on an error.
    if (handle < 0 || ::ioctl(int(handle), TIOCOUTQ, &queued) != 0)
        return 0;
    return queued;
}

qint64 writeNow(qintptr handle, const char *data, qint64 size)
{
    // Only when the driver reports room, as QSerialPort waits for: a
    // terminal takes a write below its wake-up mark that poll does not
    // offer, and a pseudo-terminal then shows no queue at all for it.
    pollfd p{int(handle), POLLOUT, 0};
    // A zero timeout means the poll only looks. Both a poll error and no room return 0, so nothing
    // is taken now.
    if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT))
        return 0;
    // EINTR retries the write. EAGAIN means the room went between the poll and the write, and
    // counts as 0 taken. Any other errno is a failure, returned as -1.
    for (;;) {
        const ssize_t n = ::write(int(handle), data, size_t(size));
        if (n >= 0)
            return n;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

bool resumeOnlyOnXon(qintptr handle, QString *reason)
{
    termios tio;
    if (::tcgetattr(int(handle), &tio) != 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // With IXANY already off there is nothing to change, so tcsetattr is skipped.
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
    // Only a file that exists can be denied, so a missing device is never reported as a permission
    // problem.
    return ::access(path.constData(), F_OK) == 0 && ::access(path.constData(), R_OK | W_OK) != 0;
}

bool lockDevice(qintptr handle)
{
    // Only EWOULDBLOCK, meaning another open holds the lock, gives false. Any other flock failure
    // returns true, so a device that cannot be locked is still opened.
    return ::flock(int(handle), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

QByteArray presetLine(const QString &device, const Line &line, bool *held)
{
    *held = false;
    const speed_t speed = TermiosSpeed::code(line.baud);
    // A baud rate with no termios code leaves the device untouched and returns empty, so
    // restoreLine has nothing to undo.
    if (speed == B0)
        return QByteArray();
    // Without O_NONBLOCK a modem line would wait for its carrier here.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return QByteArray();
    // Stays 0 where TIOCGEXCL is missing or fails, so only a reported exclusive mode keeps the
    // device from being changed.
    int exclusive = 0;
#ifdef TIOCGEXCL
    if (::ioctl(fd, TIOCGEXCL, &exclusive) != 0)
        exclusive = 0;
#endif
    // Held by another copy of the program, perhaps under another name.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    *held = locked;
    QByteArray previous;
    termios tio;
    // The termios found is kept as raw bytes, exactly sizeof(termios) long, which is what
    // restoreLine checks for.
    if (!exclusive && !locked && ::tcgetattr(fd, &tio) == 0) {
        previous = QByteArray(reinterpret_cast<const char *>(&tio), sizeof tio);
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB);
        // Any count other than 5, 6 or 7 gives 8 bits. For parity, only 'e' and 'o' set it; 'n',
        // 'm' and 's' all leave it off.
        tio.c_cflag |= line.dataBits == 5   ? CS5
                       : line.dataBits == 6 ? CS6
                       : line.dataBits == 7 ? CS7
                                            : CS8;
        if (line.parity == 'e')
            tio.c_cflag |= PARENB;
        else if (line.parity == 'o')
            tio.c_cflag |= PARENB | PARODD;
        if (line.stopBits == 2)
            tio.c_cflag |= CSTOPB;
        tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
        if (line.xonXoff)
            tio.c_iflag |= IXON | IXOFF;
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        // When the device refuses the settings nothing was changed, so the empty result tells the
        // caller there is nothing to restore.
        if (::tcsetattr(fd, TCSANOW, &tio) != 0)
            previous.clear();
    }
    ::close(fd);
    // Closing fd also releases the flock taken above, so the lock does not outlive this call.
    return previous;
}

void restoreLine(const QString &device, const QByteArray &previous)
{
    // Any block that is not a full termios, the empty result of presetLine included, means there
    // is nothing to put back.
    if (previous.size() != int(sizeof(termios)))
        return;
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    termios tio;
    std::memcpy(&tio, previous.constData(), sizeof tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    ::close(fd);
}

bool lineGone(qintptr handle)
{
    pollfd p{int(handle), POLLIN | POLLOUT, 0};
    if (::poll(&p, 1, 0) < 0)
        return true;
    // A failed poll counts as gone too.
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void drainOutput(qintptr handle, int maxMs)
{
    QElapsedTimer clock;
    clock.start();
    // The loop also ends at once when osOutputQueue returns 0 after a failed ioctl. With maxMs 500
    // it allows about 500 one-millisecond sleeps.
    while (osOutputQueue(handle) > 0 && clock.elapsed() < maxMs)
        ::usleep(1000);
}

} // namespace SerialDevicePlatform
