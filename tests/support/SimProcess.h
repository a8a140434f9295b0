#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The simulated control (orvex-sim) as a child process of a test. It creates
// a pseudo-terminal; the test opens portPath() as the program's serial port.
//
//     SimProcess sim;
//     QVERIFY2(sim.start({"--rate", "0"}), qPrintable(sim.errorString()));
//     ... open sim.portPath(), send ...
//     QVERIFY(sim.waitForLine("tape end:"));
//     QVERIFY(sim.stop());
//     QCOMPARE(sim.capture(), expected);
//
// Waiting processes events, so code under test that lives on the same thread
// (timers, ports) keeps running meanwhile.
class SimProcess : public QObject
{
    Q_OBJECT
public:
    explicit SimProcess(QObject *parent = nullptr);
    // Stops the simulator if it still runs.
    ~SimProcess() override;

    // Starts orvex-sim with `arguments` and waits up to `timeoutMs` for its
    // "port: " line. Unless the arguments name one, a capture file in a
    // private folder is added (--capture). False when the program did not
    // start or gave no port in time; errorString() then says why.
    bool start(const QStringList &arguments = {}, int timeoutMs = 5000);
    // The slave side of the pseudo-terminal (or the --device given).
    QString portPath() const { return m_port; }

    // Every line the simulator has written so far, oldest first.
    QStringList lines();
    // Waits until some line contains `text`; true when one did in time.
    bool waitForLine(const QString &text, int ms = 5000);
    // Waits until `count` lines contain `text`.
    bool waitForLines(const QString &text, int count, int ms = 5000);
    // The first line containing `text`, or an empty string.
    QString line(const QString &text);
    // How many lines contain `text`.
    int countLines(const QString &text);

    // SIGTERM, then waits for the exit: afterwards the capture file and the
    // summary line are complete. True when the simulator ended cleanly.
    bool stop(int ms = 5000);
    bool isRunning() const;
    // For tests that freeze the simulator (SIGSTOP) to line up a race.
    qint64 processId() const { return m_process.processId(); }

    QString capturePath() const { return m_capturePath; }
    // What the control stored, byte for byte (read from the capture file).
    QByteArray capture() const;

    QString errorString() const { return m_error; }

private:
    void readOutput();

    QProcess m_process;
    QTemporaryDir m_dir;
    QString m_port;
    QString m_capturePath;
    QString m_error;
    QByteArray m_partial;
    QStringList m_lines;
};
