#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Searching a document's bytes (one byte per character, Latin-1). This is
// the one definition of what a match is, used by the document control's
// Find and by find and replace.
namespace TextSearch {

enum Option { WholeWord = 2, MatchCase = 4 };

// A word is a run of letters, digits and underscores.
bool isWordChar(unsigned char c);

// 0-based index of the first match at or after `start`, or -1. An empty
// needle matches nothing.
qsizetype find(QByteArrayView haystack, QByteArrayView needle, qsizetype start, int options);

} // namespace TextSearch
