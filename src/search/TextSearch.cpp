#include "search/TextSearch.h"

#include <algorithm>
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

// How often a byte turns up in NC programs, roughly: 0 rare to 5 everywhere.
// The search looks for the needle's rarest byte with memchr, which moves far
// faster than any byte-by-byte loop.
int commonness(unsigned char byte)
{
    const unsigned char folded = tables().fold[byte];
    if (folded >= '0' && folded <= '9')
        return 5;
    if (folded == ' ' || folded == '.')
        return 4;
    if (folded == '\r' || folded == '\n' || folded == '-')
        return 3;
    if (folded != 0 && std::strchr("xyzgnfijkr", folded))
        return 2;
    return tables().word[folded] ? 1 : 0;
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

    for (qsizetype i = 0; i < m; ++i) {
        if (commonness(n[i]) <= commonness(n[m_rare]))
            m_rare = i;
    }
    if (m > 0) {
        const unsigned char c = n[m_rare];
        m_variant[0] = c;
        // The needle is folded to lower case; the other case is 0x20 below.
        if (m_fold != tables().identity && c >= 0x20 && tables().fold[c - 0x20] == c)
            m_variant[m_variants++] = static_cast<unsigned char>(c - 0x20);
    }
}

qsizetype Searcher::horspool(QByteArrayView haystack, qsizetype from) const
{
    const qsizetype m = m_needle.size();
    const qsizetype size = haystack.size();
    const auto *h = reinterpret_cast<const unsigned char *>(haystack.data());
    const auto *n = reinterpret_cast<const unsigned char *>(m_needle.constData());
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
    const unsigned char *fold = m_fold;
    const qsizetype k = m_rare;
    // The rare byte of the last possible match lies before `limit`.
    const qsizetype limit = size - m + k + 1;

    // For each case of the rare byte: where it next occurs (found), or how
    // far the text is known to be free of it. The stretches grow, so that a
    // case that never occurs costs little whether the next match is near
    // (replacing every match calls this once per match) or far.
    qsizetype next[2] = {-1, -1};
    bool found[2] = {false, false};
    qsizetype stretch[2] = {256, 256};
    qsizetype misses = 0;
    for (qsizetype pos = from; pos + k < limit;) {
        const qsizetype base = pos + k;
        qsizetype at = limit;
        bool hit = false;
        for (int v = 0; v < m_variants; ++v) {
            if (next[v] < base || (!found[v] && next[v] == base)) {
                const qsizetype end = std::min(limit, base + stretch[v]);
                const void *p = std::memchr(h + base, m_variant[v], size_t(end - base));
                found[v] = p != nullptr;
                next[v] = p ? static_cast<const unsigned char *>(p) - h : end;
                if (!p)
                    stretch[v] *= 2;
            }
            if (next[v] < at || (next[v] == at && found[v])) {
                at = next[v];
                hit = found[v];
            }
        }
        if (!hit) {
            // No case of the rare byte before `at`.
            pos = at - k;
            continue;
        }
        const qsizetype c = at - k;
        qsizetype i = 0;
        while (i < m && fold[h[c + i]] == n[i])
            ++i;
        if (i == m)
            return c;
        pos = c + 1;
        // The rare byte is not rare in this text: the skip loop does better.
        if (++misses > 32 && pos - from < misses * 16)
            return horspool(haystack, pos);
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
