/*
 * Builds Xmodem blocks: block pads the data through blockData, then frames it with SOH, the
 * number, its complement and the checksum of the padded bytes.
 */
#include "link/Xmodem.h"

namespace Xmodem
{

quint8 checksum(const QByteArray &data)
{
    quint8 sum = 0;
    for (char c : data)
        sum = quint8(sum + quint8(c));
    return sum;
}

QByteArray blockData(const QByteArray &data)
{
    QByteArray out = data.left(DataSize);
    // For example, 100 bytes get 28 blanks.
    out.append(DataSize - out.size(), ' ');
    return out;
}

QByteArray block(quint8 number, const QByteArray &data)
{
    const QByteArray payload = blockData(data);
    QByteArray out;
    out.reserve(BlockSize);
    out += SOH;
    out += char(number);
    out += char(quint8(255 - number));
    out += payload;
    out += char(checksum(payload));
    return out;
}

} // namespace Xmodem
