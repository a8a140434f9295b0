#pragma once

#include "search/SearchHistory.h"

#include <QComboBox>
#include <QStringList>

// A history kept in the drop-down list of an editable combo box.
namespace HistoryCombo
{

inline QStringList entries(const QComboBox *combo)
{
    QStringList list;
    for (int i = 0; i < combo->count(); ++i)
        list << combo->itemText(i);
    return list;
}

// Entry i becomes `text`; the list grows to hold it. Entries after i stay.
inline void setEntry(QComboBox *combo, int i, const QString &text)
{
    while (combo->count() <= i)
        combo->addItem(QString());
    combo->setItemText(i, text);
}

// The edit text goes to the top of the list (SearchHistory::add); the edit
// text itself stays as typed.
inline void add(QComboBox *combo)
{
    const QString text = combo->currentText();
    QStringList list = entries(combo);
    if (!SearchHistory::add(list, text))
        return;
    combo->clear();
    combo->addItems(list);
    combo->setEditText(text);
}

} // namespace HistoryCombo
