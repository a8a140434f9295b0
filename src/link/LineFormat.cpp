/*
 * Reads "baud,parity,data,stop" into a LineFormat; the text must split into exactly four parts,
 * and any part that fails gives no line at all.
 */
#include "link/LineFormat.h"

#include <QStringList>

std::optional<LineFormat> LineFormat::parse(const QString &text, quint32 maxBaud)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return std::nullopt;
    LineFormat line;
    bool ok = false;
    const qint64 baud = parts[0].trimmed().toLongLong(&ok);
    // Read as 64 bits, so zero, negatives and rates past maxBaud are all refused.
    if (!ok || baud <= 0 || baud > qint64(maxBaud))
        return std::nullopt;
    line.baud = quint32(baud);
    const QString parity = parts[1].trimmed().toLower();
    static const QString parities = QStringLiteral("noems");
    if (parity.size() != 1 || !parities.contains(parity))
        return std::nullopt;
    // The letter's place in "noems" plus one is its number: "e" sits at 2, so even parity is 3.
    line.parity = quint8(parities.indexOf(parity) + 1);
    const int data = parts[2].trimmed().toInt(&ok);
    if (!ok || data < 5 || data > 8)
        return std::nullopt;
    line.dataBits = quint8(data);
    const QString stop = parts[3].trimmed();
    if (stop == QLatin1String("1"))
        line.stopBits = 1;
    else if (stop == QLatin1String("2"))
        line.stopBits = 2;
    else if (stop == QLatin1String("1.5"))
        line.stopBits = 3;
    else
        return std::nullopt;
    return line;
}
