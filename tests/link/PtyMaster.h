#pragma once

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

// The far end of a pseudo-terminal, held by a test: the program under test
// opens the slave path as its serial device, the test plays the control.
class PtyMaster
{
public:
    PtyMaster()
    {
        m_fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0 || ::grantpt(m_fd) != 0 || ::unlockpt(m_fd) != 0)
            return;
        m_slave = QString::fromLocal8Bit(::ptsname(m_fd));
    }
    ~PtyMaster() { close(); }
    PtyMaster(const PtyMaster &) = delete;
    PtyMaster &operator=(const PtyMaster &) = delete;

    bool isValid() const { return m_fd >= 0 && !m_slave.isEmpty(); }
    int fd() const { return m_fd; }
    QString slavePath() const { return m_slave; }

    bool write(const QByteArray &bytes)
    {
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Everything the slave side has sent so far, without waiting; it is
    // also kept in received().
    QByteArray read()
    {
        QByteArray got;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, int(n));
        }
        m_received.append(got);
        return got;
    }
    const QByteArray &received()
    {
        read();
        return m_received;
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    QString m_slave;
    QByteArray m_received;
};
