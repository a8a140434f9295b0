#pragma once

#include "search/DialogGeometry.h"
#include "search/SearchHistory.h"
#include "settings/SettingsCatalogue.h"

#include <QComboBox>
#include <QGroupBox>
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

// An editable history box named `name` in a frame with `caption`, the
// frame's top left corner at (left, top) in twips.
inline QComboBox *inFrame(const QString &caption, int left, int top, const char *name,
                          QWidget *parent)
{
    auto *frame = new QGroupBox(caption, parent);
    frame->setGeometry(DialogGeometry::twipsRect(left, top, 4335, 975));
    auto *combo = new QComboBox(frame);
    combo->setObjectName(QLatin1String(name));
    combo->setEditable(true);
    // The history is kept by OK; Enter must not add to it on its own.
    combo->setInsertPolicy(QComboBox::NoInsert);
    return DialogGeometry::placed(combo, 240, 360, 3855, 315);
}

// The stored history into the list; the edit text becomes its first entry.
inline void load(QComboBox *combo, clsIniFile &ini, const SettingsCatalogue::Setting &size,
                 const SettingsCatalogue::Setting &item)
{
    const int n = SettingsCatalogue::readInt(ini, size);
    for (int i = 0; i < n; ++i)
        setEntry(combo, i, SettingsCatalogue::readItem(ini, item, i));
    combo->setEditText(combo->count() > 0 ? combo->itemText(0) : QString());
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
