#include "search/SearchHistory.h"

namespace SearchHistory
{

namespace
{
bool isBlank(const QString &text)
{
    // Only the blank counts: a tab is a character someone searched for.
    for (QChar c : text) {
        if (c != QLatin1Char(' '))
            return false;
    }
    return true;
}
} // namespace

bool add(QStringList &entries, const QString &text)
{
    if (isBlank(text))
        return false;
    entries.removeAll(text);
    entries.prepend(text);
    trim(entries);
    return true;
}

void trim(QStringList &entries)
{
    while (entries.size() > MaxEntries)
        entries.removeAt(MaxEntries);
}

} // namespace SearchHistory
