#include "link/TransferStatus.h"

#include <QFileInfo>

#include <cmath>

TransferStatus::TransferStatus(Clock clock, QObject *parent)
    : QObject(parent), m_clock(std::move(clock))
{
    restartClock();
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
    activate();
    if (m_visible)
        return;
    m_visible = true;
    emit visibleChanged(true);
}

void TransferStatus::hide()
{
    if (!m_visible)
        return;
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
    UpdateClock(now);
    if (m_progressEnabled)
        UpdateProgress();
    UpdateLabels(now);
}

void TransferStatus::UpdateClock(double now)
{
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
    const double percent = std::floor(double(TotalBytes) / double(FileLength) * 100.0);
    setProgress(int(qBound(0.0, percent, 100.0)));
}

void TransferStatus::UpdateLabels(double now)
{
    m_timeLabel = QStringLiteral("Total Time Of Transmission: ") +
                  formatTime(ElapsedHours, ElapsedMinutes, ElapsedSeconds);
    m_bytesLabel = QStringLiteral("Total Bytes Sent: ") + signedNumber(TotalBytes);
    if (m_specialMode && m_specialMode()) {
        m_rateLabel = QStringLiteral("Special 32MP Mode");
    } else {
        // StartTime lies at least half a second back, so the divisor is
        // never zero.
        const double elapsed = now - StartTime;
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
    return QStringLiteral("%1: %2. %3")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

QString TransferStatus::signedNumber(qint64 value)
{
    return value < 0 ? QString::number(value) : QLatin1Char(' ') + QString::number(value);
}
