#pragma once

#include "ControlCore.h"
#include "SimOptions.h"

#include <QByteArray>
#include <QString>

// The line around the control core: a pseudo-terminal master (or a serial
// device) read eagerly, its bytes fed to the core with the time they came,
// the core's answers written back, its events printed one line each.
class PtyLoop
{
public:
    // Report lines go to `reportFd` (standard output).
    PtyLoop(const SimOptions &options, int reportFd);
    ~PtyLoop();

    // Creates the pseudo-terminal (or opens the device) and reports the port
    // line. False with `error` set when that fails.
    bool open(QString *error);
    // Runs until SIGTERM or SIGINT, then writes the capture and the summary.
    // Returns the process exit code.
    int run();

private:
    void report(const QString &line);
    void flushReport();
    void apply(const ControlCore::Output &out);
    void writePending();
    void writeCapture();
    int lineBaud() const;
    // Reads what waits on the line and hands it to the core; false on an
    // error that ends the simulation.
    bool takeInput(double now);
    // With --stop-reading-after: how much more of the line may be read.
    qint64 readRoom() const;
    // Hands bytes to the core; with --stop-reading-on one at a time, so that
    // reading stops right after the one that was waited for.
    void feed(const QByteArray &bytes, double now);
    void stopReading();
    // At the end: what the program wrote into a line nobody read any more.
    void takeUnread();
    void onHangup(double now);
    static double clock();

    SimOptions m_options;
    ControlCore m_core;
    int m_reportFd;
    QByteArray m_reportQueue;
    int m_fd = -1;
    bool m_isPty = false;
    QString m_slavePath;
    bool m_lineOpen = true;
    int m_openBaud = 0; // the program's speed at the last read while its port was open
    QByteArray m_pending;
    qint64 m_readTotal = 0; // bytes read from the line since the start
    bool m_readingStopped = false;
    // A slave descriptor of our own, kept until reading stops, to fill the
    // line then: a pseudo-terminal would otherwise take some 20 KB more.
    int m_fillFd = -1;
    qint64 m_held = 0; // read after the stop event, never handed to the core
    // --flood: when the chatter ends (negative: not started yet).
    double m_floodUntil = -1;
};
