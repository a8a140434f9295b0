#include "prepare/LineReader.h"

#include "prepare/ChunkedInput.h"

#include <cstring>

LineEnd findLineEnd(QByteArrayView text)
{
    // An empty view may have no data at all, and memchr must never see a
    // null pointer, even for a length of zero.
    if (text.isEmpty())
        return {};
    const char *begin = text.data();
    const auto *lf = static_cast<const char *>(std::memchr(begin, '\n', size_t(text.size())));
    if (!lf)
        return {};
    // Any CR LF pair but the one ending at this LF begins after it, and a
    // LF CR pair cannot begin before the first LF.
    const qsizetype at = lf - begin;
    if (at > 0 && begin[at - 1] == '\r')
        return {at - 1, 2};
    if (at + 1 < text.size() && begin[at + 1] == '\r')
        return {at, 2};
    return {at, 1};
}

LineReader::LineReader(ChunkedInput &input, qint64 length, qsizetype blockSize)
    : m_input(input), m_left(qMax<qint64>(0, length)), m_blockSize(blockSize)
{
}

QByteArrayView LineReader::unconsumed() const
{
    return QByteArrayView(m_text).sliced(m_pos);
}

bool LineReader::appendBlock()
{
    // Keep only what is not consumed yet, at the front.
    const qsizetype rest = m_text.size() - m_pos;
    if (m_pos > 0) {
        std::memmove(m_text.data(), m_text.constData() + m_pos, size_t(rest));
        m_pos = 0;
    }
    const qsizetype n = qsizetype(qMin<qint64>(m_blockSize, m_left));
    m_text.resize(rest + n);
    if (!m_input.readFully(m_text.data() + rest, n, &m_error)) {
        m_text.resize(rest);
        m_left = 0;
        return false;
    }
    m_left -= n;
    return true;
}

bool LineReader::ReadNextLine(QByteArrayView *line, bool *complete)
{
    if (complete)
        *complete = true;
    for (;;) {
        const QByteArrayView text = unconsumed();
        const LineEnd end = findLineEnd(text);
        if (end.at >= 0) {
            *line = text.first(end.at);
            m_endedWithCrLf = end.length == 2 && text[end.at] == '\r';
            m_pos += end.at + end.length;
            m_consumed += end.at + end.length;
            return true;
        }
        if (m_left == 0) {
            if (text.isEmpty() || failed())
                return false;
            *line = text;
            m_endedWithCrLf = false;
            m_pos = m_text.size();
            m_consumed += text.size();
            return true;
        }
        if (m_maxPiece > 0 && text.size() > m_maxPiece && complete) {
            // No LF in the text: only a CR at its very end can still pair
            // with what comes next.
            const qsizetype cut = text.endsWith('\r') ? text.size() - 1 : text.size();
            *line = text.first(cut);
            *complete = false;
            m_endedWithCrLf = false;
            m_pos += cut;
            m_consumed += cut;
            return true;
        }
        if (!appendBlock())
            return false;
    }
}
