#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>

// Searching a document's bytes (one byte per character, Latin-1). This is
// the one definition of what a match is, used by the document control's
// Find and by find and replace.
namespace TextSearch
{

enum Option { WholeWord = 2, MatchCase = 4 };

// A word is a run of letters, digits and underscores. The Latin-1 letters
// 0xC0-0xFF (all but the signs 0xD7 and 0xF7) count as letters: operators
// write comments in their own language, and a whole-word search must not
// stop at an accented letter inside a word.
bool isWordChar(unsigned char c);

// The Latin-1 lower-case form of c; identity for everything but letters
// that have a Latin-1 partner in the other case.
unsigned char foldCase(unsigned char c);

// 0-based index of the first match at or after `start`, or -1. An empty
// needle matches nothing. A negative start searches from 0.
qsizetype find(QByteArrayView haystack, QByteArrayView needle, qsizetype start, int options);

// A needle prepared once for many searches (Boyer-Moore-Horspool), for
// loops such as replacing every match.
class Searcher
{
public:
    Searcher(QByteArrayView needle, int options);

    // Marks that no character comes before `start` in the text the caller
    // is building; see next().
    static constexpr int NoChar = -1;
    // Like find(); for a match exactly at `start`, the whole-word test sees
    // `charBeforeStart` as the preceding character instead of
    // haystack[start - 1] (used when the text before `start` has been
    // replaced). Pass UseHaystack to read the haystack as usual.
    static constexpr int UseHaystack = -2;
    qsizetype next(QByteArrayView haystack, qsizetype start,
                   int charBeforeStart = UseHaystack) const;

    qsizetype needleSize() const { return m_needle.size(); }

private:
    qsizetype candidate(QByteArrayView haystack, qsizetype from) const;
    qsizetype horspool(QByteArrayView haystack, qsizetype from) const;
    bool isWholeWord(QByteArrayView haystack, qsizetype pos, qsizetype start,
                     int charBeforeStart) const;

    QByteArray m_needle; // folded when the case is ignored
    const unsigned char *m_fold;
    bool m_wholeWord;
    std::array<qsizetype, 256> m_skip{};
    qsizetype m_rare = 0;                     // index of the needle's rarest byte
    std::array<unsigned char, 2> m_variant{}; // that byte in either case
    int m_variants = 1;
};

} // namespace TextSearch
