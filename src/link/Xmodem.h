#pragma once

#include <QByteArray>
#include <QtGlobal>

// The Xmodem block as the control takes it: SOH, the block number, 255
// minus the block number, 128 data bytes, and an arithmetic checksum of the
// data. Plain functions over bytes, so that the framing is checked apart
// from any port.
namespace Xmodem
{
constexpr char SOH = 1;
constexpr char ACK = 6;
constexpr char NAK = 21;
constexpr char CAN = 24;

constexpr int DataSize = 128;
constexpr int BlockSize = DataSize + 4;

// The sum of the data bytes modulo 256 (no CRC).
quint8 checksum(const QByteArray &data);
// After 255 comes 0; the numbering never starts again at 1 within a run.
inline quint8 nextBlockNumber(quint8 number)
{
    return quint8(number + 1);
}
// The data of one block: `data` (at most DataSize bytes) padded with blanks,
// on which the control relies for a short last block.
QByteArray blockData(const QByteArray &data);
// The whole 132-byte block for `number` and up to 128 bytes of data.
QByteArray block(quint8 number, const QByteArray &data);
} // namespace Xmodem
