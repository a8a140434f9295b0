#pragma once

#include <QString>
#include <QStringList>

// The rule shared by the find and replace histories: newest first, at most
// ten entries, exact comparison (a text in another case is a new entry).
namespace SearchHistory
{

constexpr int MaxEntries = 10;

// A text of nothing but blanks changes nothing and gives false. Otherwise
// every entry equal to `text` goes, `text` becomes entry 0 and the list is
// trimmed.
bool add(QStringList &entries, const QString &text);

// Drops entries beyond MaxEntries.
void trim(QStringList &entries);

} // namespace SearchHistory
