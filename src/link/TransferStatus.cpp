/*
 * Keeps the figures that a transfer and its status window share. The window's one-second tick
 * rebuilds the time, byte and rate labels and the progress bar from TotalBytes and the clock. The
 * sampler runs every SampleMs, but only while the window shows and a transfer is followed, and it
 * feeds LineFigures for the live label. show calls activate, which resets the clock and the
 * following when TotalBytes is 0. Each setter emits its signal only when the value really changes.
 */
#include "link/TransferStatus.h"

#include <QFileInfo>

#include <cmath>

TransferStatus::TransferStatus(Clock clock, QObject *parent)
    : QObject(parent), m_clock(std::move(clock))
{
    // Set at construction too, so the rate has a start even before the window first shows.
    restartClock();
    m_sampler.setInterval(SampleMs);
    connect(&m_sampler, &QTimer::timeout, this, &TransferStatus::sample);
}

void TransferStatus::follow(Following following)
{
    m_figures.restart(m_clock(), FileLength);
    m_programLeft = 0;
    m_pass = 1;
    // -1 marks the line as unknown when the program's lines are not the document's; 0 means no
    // line has gone yet.
    m_sentLine = following.lines ? 0 : -1;
    m_following = std::move(following);
    // The sampler runs only while the window shows; show starts it later otherwise. The sample
    // below gives figures at once, before the first timer shot.
    if (m_visible)
        m_sampler.start();
    sample();
}

void TransferStatus::sample()
{
    if (!m_following)
        return;
    Following &f = *m_following;
    qint64 counted = TotalBytes, queued = 0;
    // Chunk counting turns the count into confirmed program bytes. For example, TotalBytes 260
    // with countedPerChunk 130 and passChunk 128 gives 260 / 130 * 128 = 256. The integer division
    // drops a partial chunk. Otherwise a queued source passes the bytes still waiting in the port.
    if (f.countedPerChunk > 0 && f.passChunk > 0)
        counted = TotalBytes / f.countedPerChunk * f.passChunk;
    else if (f.queued)
        queued = f.queued();
    m_figures.sample(m_clock(), counted, queued);
    m_programLeft = m_figures.figures().left;
    // The pass comes from m_programLeft. With passBytes 1000, a value of 1000 gives pass 1, 1001
    // gives pass 2, and 2500 gives (2499 / 1000) + 1 = 3. The result is capped at passes, and 0 or
    // less counts as pass 1.
    if (f.lines && f.lines->passBytes() > 0)
        m_pass = int(qMin<qint64>(
            f.passes, m_programLeft > 0 ? (m_programLeft - 1) / f.lines->passBytes() + 1 : 1));
    if (f.lines)
        m_sentLine = f.lines->lineAfter(m_programLeft);
}

QString TransferStatus::liveLabel() const
{
    if (!m_following)
        return QString();
    const LineFigures::Figures f = m_figures.figures();
    QStringList parts;
    if (!m_following->programName.isEmpty())
        parts << m_following->programName;
    if (FileLength > 0)
        parts << QStringLiteral("%1%").arg(qMin<qint64>(100, m_programLeft * 100 / FileLength));
    parts << QStringLiteral("%1 chars/s").arg(qint64(f.rate));
    // A negative value means no estimate. 3725 s is split into "1: 02. 05".
    if (f.secondsLeft >= 0)
        parts << QStringLiteral("%1 left").arg(formatTime(
            int(f.secondsLeft) / 3600, int(f.secondsLeft) / 60 % 60, int(f.secondsLeft) % 60));
    // The XOFF share appears only when the count includes bytes held in the port, and only once
    // some time has passed, so the division has a divisor.
    if (m_following->queued && f.seconds > 0)
        parts << QStringLiteral("XOFF %1% (longest %2 s)")
                     .arg(qRound(f.xoffSeconds * 100 / f.seconds))
                     .arg(f.xoffLongestSeconds, 0, 'f', 1);
    if (m_following->passes > 1)
        parts << QStringLiteral("pass %1 of %2").arg(m_pass).arg(m_following->passes);
    // Both 0 (none yet) and -1 (unknown) leave the line number out.
    if (m_sentLine > 0)
        parts << QStringLiteral("line %1").arg(m_sentLine);
    return parts.join(QStringLiteral("  "));
}

void TransferStatus::setStatusLabel(const QString &text)
{
    if (m_statusLabel == text)
        return;
    m_statusLabel = text;
    emit labelsChanged();
}

void TransferStatus::setProtocolLabel(const QString &text)
{
    if (m_protocolLabel == text)
        return;
    m_protocolLabel = text;
    emit labelsChanged();
}

void TransferStatus::setEmbeddedFiles(const QStringList &files)
{
    if (m_embeddedFiles == files)
        return;
    m_embeddedFiles = files;
    emit labelsChanged();
}

QString TransferStatus::embeddedLabel() const
{
    if (m_embeddedFiles.isEmpty())
        return QString();
    QStringList names;
    for (const QString &path : m_embeddedFiles)
        names.append(QFileInfo(path).fileName());
    return QStringLiteral("Embedded: ") + names.join(QStringLiteral(", "));
}

void TransferStatus::beginOperation()
{
    TransferCanceled = false;
    // Clearing the list emits labelsChanged only if there were files.
    setEmbeddedFiles({});
}

void TransferStatus::setProgressEnabled(bool enabled)
{
    if (m_progressEnabled == enabled)
        return;
    m_progressEnabled = enabled;
    emit progressEnabledChanged(enabled);
}

void TransferStatus::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged(enabled);
}

void TransferStatus::show()
{
    // Runs even when the window already shows; a transfer under way (TotalBytes not 0) is left
    // alone there.
    activate();
    if (m_visible)
        return;
    m_visible = true;
    if (m_following)
        m_sampler.start();
    emit visibleChanged(true);
}

void TransferStatus::hide()
{
    if (!m_visible)
        return;
    // The last look before the port may close; the figures stay for the
    // transfer's record.
    sample();
    m_sampler.stop();
    m_visible = false;
    emit visibleChanged(false);
}

void TransferStatus::cancel()
{
    setProgressEnabled(true);
    TransferCanceled = true;
    hide();
}

void TransferStatus::activate()
{
    if (TotalBytes != 0)
        return;
    // A new transfer: the last one's way of counting does not carry over.
    m_following.reset();
    m_sampler.stop();
    ElapsedSeconds = ElapsedMinutes = ElapsedHours = 0;
    setProgress(0);
    restartClock();
}

void TransferStatus::restartClock()
{
    // Halves round to even, as the clock's whole seconds always have.
    StartTime = MinuteStart = std::nearbyint(m_clock() - 1);
}

void TransferStatus::tick()
{
    const double now = m_clock();
    // The elapsed counters are brought up to date before the labels read them.
    UpdateClock(now);
    if (m_progressEnabled)
        UpdateProgress();
    UpdateLabels(now);
}

void TransferStatus::UpdateClock(double now)
{
    // Seconds count from the start of the current minute. With MinuteStart 100 and now 160.4, the
    // count reaches 60, so the minutes step and MinuteStart becomes 160.
    ElapsedSeconds = int(now - MinuteStart);
    if (ElapsedSeconds >= 60) {
        ElapsedSeconds = 0;
        ++ElapsedMinutes;
        MinuteStart = std::nearbyint(now);
    }
    if (ElapsedMinutes >= 60) {
        ++ElapsedHours;
        ElapsedMinutes = 0;
    }
}

void TransferStatus::UpdateProgress()
{
    // Nothing expected (an empty program, a loop count of 0) gives no
    // sound percentage; the bar then stays empty rather than claiming
    // progress. Past the expected length (the padded last chunk) it stays
    // full.
    if (FileLength <= 0) {
        setProgress(0);
        return;
    }
    // floor keeps 999 of 1000 bytes at 99% until every byte has gone.
    const double percent = std::floor(double(TotalBytes) / double(FileLength) * 100.0);
    setProgress(int(qBound(0.0, percent, 100.0)));
}

void TransferStatus::UpdateLabels(double now)
{
    m_timeLabel = QStringLiteral("Total Time Of Transmission: ") +
                  formatTime(ElapsedHours, ElapsedMinutes, ElapsedSeconds);
    m_bytesLabel = QStringLiteral("Total Bytes Sent: ") + signedNumber(TotalBytes);
    // The source is asked at every tick. Without a source, the rate is always shown.
    if (m_specialMode && m_specialMode()) {
        m_rateLabel = QStringLiteral("Special 32MP Mode");
    } else {
        // StartTime lies at least half a second back, so the divisor is
        // never zero.
        const double elapsed = now - StartTime;
        // The rate is truncated to whole characters per second.
        const qint64 rate = elapsed > 0 ? qint64(double(TotalBytes) / elapsed) : 0;
        m_rateLabel = QStringLiteral("Avg. Data Characters Per Second: ") + signedNumber(rate);
    }
    emit labelsChanged();
}

void TransferStatus::setProgress(int value)
{
    if (m_progress == value)
        return;
    m_progress = value;
    emit progressChanged(value);
}

QString TransferStatus::formatTime(int hours, int minutes, int seconds)
{
    // formatTime(1, 2, 5) gives "1: 02. 05": hours unpadded, minutes and seconds padded to two
    // digits.
    return QStringLiteral("%1: %2. %3")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

QString TransferStatus::signedNumber(qint64 value)
{
    // 42 gives " 42" and -3 gives "-3", so signed and unsigned figures line up.
    return value < 0 ? QString::number(value) : QLatin1Char(' ') + QString::number(value);
}
