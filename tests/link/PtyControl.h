#pragma once

#include "PtyMaster.h"
#include "link/PortMap.h"

#include <QObject>
#include <QSocketNotifier>

#include <fcntl.h>
#include <functional>

// A control played by the test itself on a pseudo-terminal, for exchanges
// the simulator does not offer. Everything the program sends is collected
// in received(); onBytes sees each piece as it arrives and may answer.
//
// The test also holds the slave side open (without reading it), so that
// the master does not see a hang-up each time the program closes its port.
class PtyControl : public QObject
{
public:
    PtyControl()
    {
        if (!m_master.isValid())
            return;
        m_slaveHold =
            ::open(m_master.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        m_notifier = new QSocketNotifier(m_master.fd(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            const QByteArray got = m_master.read();
            if (!got.isEmpty() && onBytes)
                onBytes(got);
        });
    }
    ~PtyControl() override
    {
        if (m_slaveHold >= 0)
            ::close(m_slaveHold);
    }

    bool isValid() const { return m_master.isValid() && m_slaveHold >= 0; }
    // Puts this control on the line of COM `com`; false when it has no line.
    bool attach(PortMap &map, int com)
    {
        if (!isValid())
            return false;
        map.setDevice(com, slavePath());
        return true;
    }
    QString slavePath() const { return m_master.slavePath(); }
    bool write(const QByteArray &bytes) { return m_master.write(bytes); }
    const QByteArray &received() { return m_master.received(); }
    // The far end vanishes: the program's port sees a hang-up.
    void vanish()
    {
        delete m_notifier;
        m_notifier = nullptr;
        if (m_slaveHold >= 0)
            ::close(m_slaveHold);
        m_slaveHold = -1;
        m_master.close();
    }

    std::function<void(const QByteArray &)> onBytes;

private:
    PtyMaster m_master;
    int m_slaveHold = -1;
    QSocketNotifier *m_notifier = nullptr;
};
