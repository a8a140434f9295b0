#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

// ser2net as a child process: a device server on a loopback port in front
// of a serial device (the simulated control's pseudo-terminal).
//
//     Ser2netProcess server;
//     QVERIFY2(server.start(sim.portPath(), Ser2netProcess::Rfc2217, "9600n81"), ...);
//     map.setDevice(2, server.url());
//
// The port is picked free at run time. ser2net opens the device when a
// client connects and closes it when the client leaves.
class Ser2netProcess
{
public:
    enum Kind { Raw, Rfc2217 };

    ~Ser2netProcess() { stop(); }

    // `line` is ser2net's own setting of the device ("19200n81"), the one a
    // raw accepter keeps and an RFC 2217 client replaces.
    bool start(const QString &device, Kind kind, const QString &line = QStringLiteral("19200n81"))
    {
        m_kind = kind;
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_port = freePort();
            if (m_port == 0) {
                m_error = QStringLiteral("no free loopback port");
                return false;
            }
            const QString accepter = kind == Rfc2217
                                         ? QStringLiteral("telnet(rfc2217),tcp,127.0.0.1,%1")
                                         : QStringLiteral("tcp,127.0.0.1,%1");
            QFile config(m_dir.filePath(QStringLiteral("ser2net.yaml")));
            if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                m_error = config.errorString();
                return false;
            }
            config.write(QStringLiteral("%YAML 1.1\n---\n"
                                        "connection: &cnc\n"
                                        "  accepter: %1\n"
                                        "  connector: serialdev,%2,%3,local\n")
                             .arg(accepter.arg(m_port), device, line)
                             .toUtf8());
            config.close();
            m_process.setProcessChannelMode(QProcess::MergedChannels);
            // -n: stay in the foreground; -u: no UUCP lock files; -P: a pid
            // file of its own, so that parallel tests do not share one.
            m_process.start(QStringLiteral("ser2net"),
                            {"-n", "-u", "-P", m_dir.filePath(QStringLiteral("ser2net.pid")), "-c",
                             config.fileName()});
            if (!m_process.waitForStarted(5000)) {
                m_error = QStringLiteral("ser2net did not start: %1").arg(m_process.errorString());
                return false;
            }
            if (waitListening(5000))
                return true;
            m_error = QStringLiteral("ser2net did not listen on port %1: %2")
                          .arg(m_port)
                          .arg(QString::fromLocal8Bit(m_process.readAll()));
            stop();
        }
        return false;
    }

    // Ends the server at once, as a device server that is switched off.
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        // ser2net 4.3.11 sometimes ignores SIGTERM while a client is
        // connected; it is only a test fixture, so it is killed then.
        if (!m_process.waitForFinished(2000))
            kill();
    }

    QString url() const
    {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(m_kind == Rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("socket"))
            .arg(m_port);
    }
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }

    // A loopback port nobody listens on at the moment of asking.
    static quint16 freePort()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return 0;
        return probe.serverPort();
    }

private:
    // True once the kernel shows the port listening (without connecting,
    // which would make ser2net open the device).
    bool waitListening(int ms)
    {
        const QByteArray wanted =
            ":" + QByteArray::number(m_port, 16).toUpper().rightJustified(4, '0') + " ";
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            QFile tcp(QStringLiteral("/proc/net/tcp"));
            if (tcp.open(QIODevice::ReadOnly)) {
                for (const QByteArray &line : tcp.readAll().split('\n')) {
                    const QList<QByteArray> f = line.simplified().split(' ');
                    // local address, remote address, state 0A = LISTEN
                    if (f.size() > 3 && f[1].endsWith(wanted.trimmed()) && f[3] == "0A")
                        return true;
                }
            }
            QThread::msleep(20);
        }
        return false;
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    Kind m_kind = Raw;
    quint16 m_port = 0;
    QString m_error;
};
