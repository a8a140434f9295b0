#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>

class BlockWriter;
class ChunkedInput;

// Searches and copies over a stretch of a file, block by block, so that a
// program of any size passes through a fixed amount of memory.
namespace StreamScan
{

// The size of the blocks a program is read and written in.
inline constexpr qsizetype BlockSize = 10000;

// The offset of the first occurrence of `word` in the stretch
// [offset, offset + length) of the input, or -1. An occurrence that
// straddles two blocks is found like any other. False, with the reason,
// when the input fails.
bool findFirst(ChunkedInput &input, qint64 offset, qint64 length, QByteArrayView word, qint64 *at,
               QString *error);

// Copies the stretch [offset, offset + length) of the input to `out`;
// `seen`, when given, is shown every block as it goes out.
bool copyRange(ChunkedInput &input, qint64 offset, qint64 length, BlockWriter &out, QString *error,
               const std::function<void(QByteArrayView)> &seen = nullptr);

// The program between the tape marks: the text after the first "%" up to,
// not including, the next "%".
struct TapeMarks {
    qint64 first = -1;  // offset of the first "%", -1 when there is none
    qint64 second = -1; // offset of the next "%" after it, -1 when there is none
};
bool findTapeMarks(ChunkedInput &input, qint64 length, TapeMarks *marks, QString *error);

} // namespace StreamScan
