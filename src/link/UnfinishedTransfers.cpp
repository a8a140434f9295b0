/*
 * Remembers, per device, how far a transfer stopped by the operator got, and builds the texts that
 * tell of it. ReportStoppedTransfer stores the figures under the port's device name. Before the
 * next operation, ConfirmControlReady looks the same device up and asks the operator, forgetting
 * the entry on OK. Every lookup goes through key, so two paths that resolve to one file share an
 * entry.
 */
#include "link/UnfinishedTransfers.h"

#include "host/Host.h"
#include "link/CncLink.h"
#include "link/SerialPort.h"
#include "link/TransferStatus.h"

#include <QFileInfo>

namespace
{
QString key(const QString &device)
{
    // canonicalFilePath resolves links and is empty for a path that does not exist. In that case
    // the name as given is the key, so remember and find still agree.
    const QString canonical = QFileInfo(device).canonicalFilePath();
    return canonical.isEmpty() ? device : canonical;
}
} // namespace

void UnfinishedTransfers::remember(const QString &device, qint64 sent, qint64 length)
{
    // insert replaces any earlier entry for the device, so only the latest stopped transfer is
    // kept.
    m_devices.insert(key(device), Transfer{sent, length});
}

std::optional<UnfinishedTransfers::Transfer> UnfinishedTransfers::find(const QString &device) const
{
    const auto it = m_devices.constFind(key(device));
    if (it == m_devices.cend())
        return std::nullopt;
    return *it;
}

void UnfinishedTransfers::forget(const QString &device)
{
    m_devices.remove(key(device));
}

QString GroupedNumber(qint64 value)
{
    // The magnitude is taken in unsigned arithmetic, so even the most negative qint64 converts.
    // For "1234567" (7 digits), commas go before i = 1 and i = 4, where the remaining digit count
    // is a multiple of 3, giving "1,234,567".
    const QString digits = QString::number(value < 0 ? -quint64(value) : quint64(value));
    QString text;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += QLatin1Char(',');
        text += digits.at(i);
    }
    return value < 0 ? QLatin1Char('-') + text : text;
}

QString CancelledTransferText(qint64 sent, qint64 length)
{
    return QStringLiteral("Transfer cancelled after %1 of %2 bytes. The control may hold the part "
                          "received and still be waiting for the rest: end its receive mode "
                          "before the next transfer.")
        .arg(GroupedNumber(sent), GroupedNumber(length));
}

QString UnfinishedTransferQuestion(const QString &device, qint64 sent, qint64 length)
{
    return QStringLiteral("The last transfer on %1 was cancelled after %2 of %3 bytes. The control "
                          "may hold the part received and still be waiting for the rest: end its "
                          "receive mode before the next transfer.\n\nPress OK once the control "
                          "has left its receive mode, or Cancel to send it nothing.")
        .arg(device, GroupedNumber(sent), GroupedNumber(length));
}

bool ConfirmControlReady(CncLink &link, int com)
{
    // Without a record of stopped transfers, the operation goes on unasked.
    if (!link.unfinished)
        return true;
    link.port.setCommPort(com);
    const QString device = link.port.deviceName();
    const std::optional<UnfinishedTransfers::Transfer> stopped = link.unfinished->find(device);
    if (!stopped)
        return true;
    // Any answer but OK refuses and keeps the entry, so the next operation on the device asks
    // again.
    if (link.host.message(UnfinishedTransferQuestion(device, stopped->sent, stopped->length),
                          MsgIcon::Exclamation, MsgButtons::OkCancel) != MsgAnswer::Ok)
        return false;
    link.unfinished->forget(device);
    return true;
}

void ReportStoppedTransfer(CncLink &link)
{
    const qint64 length = link.status.FileLength;
    // The blanks that pad the last chunk are not the program's.
    const qint64 sent =
        length > 0 ? qMin<qint64>(link.status.TotalBytes, length) : link.status.TotalBytes;
    if (link.unfinished)
        link.unfinished->remember(link.port.deviceName(), sent, length);
    link.host.message(CancelledTransferText(sent, length), MsgIcon::Exclamation, MsgButtons::Ok);
}
