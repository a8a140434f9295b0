/*
 * Runs the simulator as a child process and turns its standard output into a list of lines that
 * tests query and wait on. start() clears the previous run, adds a capture file unless the
 * arguments name one, and succeeds only when the first output line is the port line. Every query
 * calls readOutput() itself, so new lines are picked up even between event-loop turns. stop() ends
 * the process by terminate request and keeps any unfinished last line, after which capture() reads
 * the stored bytes from the file.
 */
#include "SimProcess.h"

#include <QFile>
#include <QTest>

#ifndef NCORVEX_SIM_PATH
#error "NCORVEX_SIM_PATH must name the orvex-sim executable"
#endif

SimProcess::SimProcess(QObject *parent) : QObject(parent)
{
    // Standard error stays out of the lines, so it never satisfies a wait; it is read only for the
    // error texts in start() and stop().
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // The simulator's complaints about its arguments belong in the test log.
    m_process.setReadChannel(QProcess::StandardOutput);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &SimProcess::readOutput);
}

SimProcess::~SimProcess()
{
    if (isRunning()) {
        // A clean stop comes first so the simulator can still write its capture; the kill follows
        // only if it has not ended two seconds later.
        stop(2000);
        if (isRunning()) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
}

bool SimProcess::start(const QStringList &arguments, int timeoutMs)
{
    // One SimProcess can be started again; lines and errors of an earlier run must not satisfy
    // waits in the new one.
    m_port.clear();
    m_lines.clear();
    m_partial.clear();
    m_error.clear();
    QStringList args = arguments;
    const int captureAt = args.indexOf(QStringLiteral("--capture"));
    if (captureAt >= 0 && captureAt + 1 < args.size()) {
        m_capturePath = args.at(captureAt + 1);
    } else {
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary folder for the capture file");
            return false;
        }
        m_capturePath = m_dir.filePath(QStringLiteral("capture.bin"));
        // A capture left by an earlier run in this folder would otherwise be returned by capture()
        // if the new run writes none.
        QFile::remove(m_capturePath);
        args << QStringLiteral("--capture") << m_capturePath;
    }

    m_process.start(QStringLiteral(NCORVEX_SIM_PATH), args);
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("orvex-sim did not start: %1").arg(m_process.errorString());
        return false;
    }
    const QString prefix = QStringLiteral("port: ");
    (void)QTest::qWaitFor(
        [&] {
            readOutput();
            return !m_lines.isEmpty() || m_process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    readOutput();
    // Only the first line counts: "port: X" gives the path "X", and a port line after any other
    // line is a failure.
    if (!m_lines.isEmpty() && m_lines.first().startsWith(prefix)) {
        m_port = m_lines.first().mid(prefix.size());
        return true;
    }
    m_error = QStringLiteral("orvex-sim gave no port line: %1 %2")
                  .arg(m_lines.join(QLatin1Char('|')),
                       QString::fromLocal8Bit(m_process.readAllStandardError()));
    return false;
}

void SimProcess::readOutput()
{
    // Bytes after the last newline wait in m_partial for the rest of their line, so a line split
    // across two reads stays one entry.
    m_partial += m_process.readAllStandardOutput();
    int end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_partial.left(end));
        m_partial.remove(0, end + 1);
    }
}

QStringList SimProcess::lines()
{
    readOutput();
    return m_lines;
}

int SimProcess::countLines(const QString &text)
{
    readOutput();
    int n = 0;
    for (const QString &l : std::as_const(m_lines))
        if (l.contains(text))
            ++n;
    return n;
}

QString SimProcess::line(const QString &text)
{
    readOutput();
    for (const QString &l : std::as_const(m_lines))
        if (l.contains(text))
            return l;
    return QString();
}

bool SimProcess::waitForLine(const QString &text, int ms)
{
    return waitForLines(text, 1, ms);
}

bool SimProcess::waitForLines(const QString &text, int count, int ms)
{
    // The count is checked once more after the wait, so a line that arrived right at the timeout
    // still counts.
    return QTest::qWaitFor([&] { return countLines(text) >= count; }, ms) ||
           countLines(text) >= count;
}

bool SimProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

bool SimProcess::stop(int ms)
{
    // A process that has already ended is judged by its earlier exit: true only for a normal exit
    // with code 0.
    if (m_process.state() == QProcess::NotRunning) {
        readOutput();
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    m_process.terminate(); // SIGTERM: the simulator writes its capture and summary
    const bool ended = m_process.waitForFinished(ms);
    readOutput();
    // No newline can follow after the exit, so an unfinished last line is kept as a line of its
    // own.
    if (!m_partial.isEmpty()) {
        m_lines << QString::fromUtf8(m_partial);
        m_partial.clear();
    }
    if (!ended) {
        m_error = QStringLiteral("orvex-sim did not end within %1 ms").arg(ms);
        return false;
    }
    if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0) {
        m_error = QStringLiteral("orvex-sim ended with code %1: %2")
                      .arg(m_process.exitCode())
                      .arg(QString::fromLocal8Bit(m_process.readAllStandardError()));
        return false;
    }
    return true;
}

QByteArray SimProcess::capture() const
{
    QFile f(m_capturePath);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}
