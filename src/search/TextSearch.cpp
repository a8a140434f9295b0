#include "search/TextSearch.h"

#include <cstring>

namespace TextSearch
{

namespace
{

struct Tables {
    unsigned char identity[256];
    unsigned char fold[256];
    bool word[256];

    Tables()
    {
        for (int c = 0; c < 256; ++c) {
            identity[c] = static_cast<unsigned char>(c);
            const bool upperAscii = c >= 'A' && c <= 'Z';
            const bool upperLatin1 = c >= 0xC0 && c <= 0xDE && c != 0xD7;
            fold[c] = static_cast<unsigned char>(upperAscii || upperLatin1 ? c + 0x20 : c);
            word[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
        }
    }
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

} // namespace

bool isWordChar(unsigned char c)
{
    return tables().word[c];
}

unsigned char foldCase(unsigned char c)
{
    return tables().fold[c];
}

qsizetype find(QByteArrayView haystack, QByteArrayView needle, qsizetype start, int options)
{
    if (needle.isEmpty())
        return -1;
    return Searcher(needle, options).next(haystack, start);
}

Searcher::Searcher(QByteArrayView needle, int options)
    : m_needle(needle.toByteArray()),
      m_fold((options & MatchCase) ? tables().identity : tables().fold),
      m_wholeWord((options & WholeWord) != 0)
{
    const qsizetype m = m_needle.size();
    auto *n = reinterpret_cast<unsigned char *>(m_needle.data());
    for (qsizetype i = 0; i < m; ++i)
        n[i] = m_fold[n[i]];
    m_skip.fill(m);
    for (qsizetype i = 0; i + 1 < m; ++i)
        m_skip[n[i]] = m - 1 - i;
}

// First place at or after `from` where the needle occurs, ignoring word
// boundaries.
qsizetype Searcher::candidate(QByteArrayView haystack, qsizetype from) const
{
    const qsizetype m = m_needle.size();
    const qsizetype size = haystack.size();
    if (m == 0 || from > size - m)
        return -1;
    const auto *h = reinterpret_cast<const unsigned char *>(haystack.data());
    const auto *n = reinterpret_cast<const unsigned char *>(m_needle.constData());

    // The skip loop cannot move faster than one byte for a one-byte needle;
    // memchr can.
    if (m == 1 && m_fold == tables().identity) {
        const void *hit = std::memchr(h + from, n[0], size_t(size - from));
        return hit ? static_cast<const unsigned char *>(hit) - h : -1;
    }

    const unsigned char *fold = m_fold;
    const unsigned char last = n[m - 1];
    for (qsizetype pos = from; pos <= size - m;) {
        const unsigned char c = fold[h[pos + m - 1]];
        if (c == last) {
            qsizetype i = m - 2;
            while (i >= 0 && fold[h[pos + i]] == n[i])
                --i;
            if (i < 0)
                return pos;
        }
        pos += m_skip[c];
    }
    return -1;
}

bool Searcher::isWholeWord(QByteArrayView haystack, qsizetype pos, qsizetype start,
                           int charBeforeStart) const
{
    int before = NoChar;
    if (pos == start && charBeforeStart != UseHaystack)
        before = charBeforeStart;
    else if (pos > 0)
        before = static_cast<unsigned char>(haystack[pos - 1]);
    if (before != NoChar && isWordChar(static_cast<unsigned char>(before)))
        return false;
    const qsizetype end = pos + m_needle.size();
    return end >= haystack.size() || !isWordChar(static_cast<unsigned char>(haystack[end]));
}

qsizetype Searcher::next(QByteArrayView haystack, qsizetype start, int charBeforeStart) const
{
    if (start < 0)
        start = 0;
    for (qsizetype from = start;;) {
        const qsizetype pos = candidate(haystack, from);
        if (pos < 0 || !m_wholeWord || isWholeWord(haystack, pos, start, charBeforeStart))
            return pos;
        from = pos + 1;
    }
}

} // namespace TextSearch
