/*
 * findFirst reads a stretch in BlockSize blocks and searches each one with the tail of the block
 * before it in front. findTapeMarks calls findFirst twice for "%", the second time starting just
 * past the first hit. copyRange reads and writes block by block and hands each block to an
 * optional observer. Each function seeks before it reads, so they can follow one another on the
 * same input in any order.
 */
#include "prepare/StreamScan.h"

#include "prepare/BlockWriter.h"
#include "prepare/ChunkedInput.h"

#include <QByteArray>

#include <cstring>

namespace StreamScan
{

bool findFirst(ChunkedInput &input, qint64 offset, qint64 length, QByteArrayView word, qint64 *at,
               QString *error)
{
    *at = -1;
    // An empty word or a stretch shorter than the word cannot match, so *at stays -1 and the input
    // is not touched.
    if (word.isEmpty() || length < word.size())
        return true;
    if (!input.seek(offset)) {
        *error = input.errorString();
        return false;
    }
    // Each block is searched with the last bytes of the one before it in
    // front, so that a word cut by a block boundary is still seen whole.
    const qsizetype keep = word.size() - 1;
    QByteArray buffer(keep + BlockSize, Qt::Uninitialized);
    qsizetype held = 0;
    qint64 bufferStart = offset; // file offset of buffer[0]
    qint64 left = length;
    while (left > 0) {
        const qsizetype n = qsizetype(qMin<qint64>(BlockSize, left));
        if (!input.readFully(buffer.data() + held, n, error))
            return false;
        left -= n;
        const QByteArrayView text(buffer.constData(), held + n);
        // The carried bytes are fewer than the word, so any match here takes in new bytes and lies
        // after every offset already searched: it is the first.
        const qsizetype i = text.indexOf(word);
        if (i >= 0) {
            *at = bufferStart + i;
            return true;
        }
        // For example, with the word "N123" (keep 3) and a first block of 10000 bytes, the last 3
        // bytes move to the front and bufferStart grows by 9997. buffer[0] then again sits at its
        // file offset.
        const qsizetype carry = qMin(keep, text.size());
        std::memmove(buffer.data(), text.data() + text.size() - carry, size_t(carry));
        bufferStart += text.size() - carry;
        held = carry;
    }
    return true;
}

bool copyRange(ChunkedInput &input, qint64 offset, qint64 length, BlockWriter &out, QString *error,
               const std::function<void(QByteArrayView)> &seen)
{
    // With a length of zero or less, nothing is read and no seek is made.
    if (length <= 0)
        return true;
    if (!input.seek(offset)) {
        *error = input.errorString();
        return false;
    }
    QByteArray block(BlockSize, Qt::Uninitialized);
    while (length > 0) {
        const qsizetype n = qsizetype(qMin<qint64>(BlockSize, length));
        if (!input.readFully(block.data(), n, error))
            return false;
        out.write(QByteArrayView(block.constData(), n));
        // The observer sees exactly the bytes just written, in the same order.
        if (seen)
            seen(QByteArrayView(block.constData(), n));
        length -= n;
    }
    return true;
}

bool findTapeMarks(ChunkedInput &input, qint64 length, TapeMarks *marks, QString *error)
{
    *marks = TapeMarks();
    if (!findFirst(input, 0, length, "%", &marks->first, error))
        return false;
    if (marks->first < 0)
        return true;
    // Here the stretch starts at 0, so length - from is what lies after the first mark. With a
    // length of 20 and "%" at 4, offsets 5 to 19 are searched. A "%" in the last byte leaves 0,
    // and second stays -1.
    const qint64 from = marks->first + 1;
    return findFirst(input, from, length - from, "%", &marks->second, error);
}

} // namespace StreamScan
