#pragma once

#include <QHash>
#include <QString>

// The program's string table: texts looked up by number. A lookup of a
// number that is not in the table fails.
class StringTable
{
public:
    StringTable() = default;
    // Reads "number<TAB>text" lines; "#" lines are notes.
    static StringTable fromData(const QByteArray &data);
    // The table compiled into the program.
    static const StringTable &builtIn();

    bool lookup(int number, QString *text) const;
    void insert(int number, const QString &text) { m_texts.insert(number, text); }
    void remove(int number) { m_texts.remove(number); }
    int size() const { return static_cast<int>(m_texts.size()); }

private:
    QHash<int, QString> m_texts;
};

// Makes the compiled-in resources (string table, help pages) available.
void initResources();

// Conversions the string loader makes of stored numbers.
namespace ResourceNumber {
// A whole text as a 16-bit integer, rounded half to even; false when the
// text is empty, not a number or out of range.
bool toInt16(const QString &text, qint16 *value);
// The leading number of a text (0 when it does not begin with one), rounded
// to the nearest 16-bit integer; false when out of range.
bool leadingToInt16(const QString &text, qint16 *value);
} // namespace ResourceNumber
