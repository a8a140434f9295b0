/*
 * Builds the number-to-text string table from tab-separated text or from a compiled-in resource,
 * looks texts up by number, and turns stored numeric text into 16-bit integers. builtIn parses the
 * resource once, on first use, and every later call returns that same table. fromData skips blank
 * lines, "#" lines and lines that have no number before a tab. The two conversions share one
 * rounding step, which also rejects values outside the qint16 range.
 */
#include "shell/StringTable.h"

#include <QFile>
#include <QList>

#include <cmath>

StringTable StringTable::fromData(const QByteArray &data)
{
    StringTable table;
    const QList<QByteArray> lines = data.split('\n');
    // Each line is taken by value so that the carriage return of CRLF text can be chopped off in
    // place.
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype tab = line.indexOf('\t');
        // A tab at position 0 (no number) or no tab at all (-1) drops the line. For example
        // "12\tOpen" stores 12 as "Open". A later line with the same number replaces the earlier
        // one.
        if (tab <= 0)
            continue;
        bool ok = false;
        const int number = line.left(tab).trimmed().toInt(&ok);
        if (ok)
            table.m_texts.insert(number, QString::fromUtf8(line.mid(tab + 1)));
    }
    return table;
}

void initResources()
{
    // The resources live in a static library; naming them here keeps the
    // linker from dropping them.
    Q_INIT_RESOURCE(resources);
}

const StringTable &StringTable::builtIn()
{
    // A function-local static, so the resource is read only once. An unreadable resource leaves an
    // empty table for the rest of the run, and then every lookup fails.
    static const StringTable table = [] {
        initResources();
        QFile file(QStringLiteral(":/ncorvex/strings.tsv"));
        if (!file.open(QIODevice::ReadOnly))
            return StringTable();
        return fromData(file.readAll());
    }();
    return table;
}

bool StringTable::lookup(int number, QString *text) const
{
    const auto it = m_texts.constFind(number);
    if (it == m_texts.constEnd())
        return false;
    *text = it.value();
    return true;
}

namespace ResourceNumber {

namespace {

bool roundToInt16(double v, qint16 *value)
{
    // For example 2.5 gives 2 and 3.5 gives 4. NaN and infinities fail the isfinite test.
    const double r = std::nearbyint(v); // the default rounding mode is half to even
    if (!std::isfinite(r) || r < -32768.0 || r > 32767.0)
        return false;
    *value = static_cast<qint16>(r);
    return true;
}

} // namespace

bool toInt16(const QString &text, qint16 *value)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && roundToInt16(v, value);
}

bool leadingToInt16(const QString &text, qint16 *value)
{
    // The leading number: blanks, a sign, digits, a decimal part.
    int i = 0;
    const int n = static_cast<int>(text.size());
    while (i < n && text.at(i).isSpace())
        ++i;
    const int start = i;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        ++i;
    const int digitsStart = i;
    // Only ASCII digits count; other digits end the number. For example " -12.6abc" reads "-12.6"
    // and gives -13, while "abc" gives 0 and succeeds.
    while (i < n && text.at(i).isDigit() && text.at(i).unicode() < 128)
        ++i;
    if (i < n && text.at(i) == QLatin1Char('.')) {
        ++i;
        while (i < n && text.at(i).isDigit() && text.at(i).unicode() < 128)
            ++i;
    }
    double v = 0;
    if (i > digitsStart) {
        bool ok = false;
        v = text.mid(start, i - start).toDouble(&ok);
        if (!ok)
            v = 0;
    }
    return roundToInt16(v, value);
}

} // namespace ResourceNumber
