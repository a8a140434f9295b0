#pragma once

#include "NcInterpreter.h"
#include "NcSinks.h"
#include "Toolpath.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QIODevice;
class QThread;

// What the view shows of one interpretation of a program. Coordinates are in
// millimetres whatever the program's units: the interpreter converts inches.
struct ToolpathResult {
    Toolpath toolpath;
    NcExtents extents;
    double seconds = 0; // the estimated run time
    bool lathe = false; // X was taken as a diameter; the moves hold the radius
    bool inch = false;  // the program moves in inches (G20 before its first move)
    QString error;      // the program could not be read; the rest is empty
};

// Interprets a program off the user-interface thread. A newer start stops the
// run in progress and its result is never delivered, so whoever listens only
// ever sees the picture of the latest text.
class ToolpathJob : public QObject
{
    Q_OBJECT
public:
    explicit ToolpathJob(QObject *parent = nullptr);
    // Stops what runs and waits for it: the worker holds no pointer to us,
    // but the thread objects must not outlive their owner.
    ~ToolpathJob() override;

    // A snapshot of the document's text.
    void start(const QByteArray &text);
    // A file, read in pieces: the program need not fit in memory twice.
    void start(const QString &path);
    // Mill, lathe, or told from the program: for the starts that follow.
    void setMachine(NcInterpreter::Machine machine) { m_machine = machine; }
    // Drops the run in progress; nothing is delivered for it.
    void stop();
    // A run has not yet delivered (or dropped) its result.
    bool isRunning() const { return !m_runs.isEmpty(); }

    // The whole interpretation, on the calling thread; null when `stop` was set.
    static std::shared_ptr<ToolpathResult>
    interpret(QIODevice &device, const std::atomic<bool> *stop = nullptr,
              NcInterpreter::Machine machine = NcInterpreter::Machine::Detect);

signals:
    // On the thread the job lives on, for the latest start only.
    void finished(std::shared_ptr<const ToolpathResult> result);

private:
    struct Run;
    void launch(std::shared_ptr<Run> run);
    void done(const std::shared_ptr<Run> &run);

    QList<std::shared_ptr<Run>> m_runs; // the latest last; older ones are winding down
    quint64 m_generation = 0;
    NcInterpreter::Machine m_machine = NcInterpreter::Machine::Detect;
};
