/*
 * Reads the numbers typed into the DNC dialog leniently. leadingNumber scans the longest prefix
 * shaped like a decimal number and converts only that prefix, roundedLeadingNumber rounds and
 * clamps it, and afterFirstN cuts off everything up to a block number's N.
 */
#include "prepare/DncOptionText.h"

#include <cmath>
#include <limits>

namespace DncOptionText
{

double leadingNumber(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Past the end, at gives a null QChar, so every scan loop stops there without its own bounds
    // check.
    auto at = [&](qsizetype k) { return k < n ? text[k] : QChar(); };
    while (at(i) == u' ' || at(i) == u'\t')
        ++i;
    const qsizetype start = i;
    if (at(i) == u'+' || at(i) == u'-')
        ++i;
    qsizetype digits = 0;
    // isDigit also accepts digits of other scripts; the < 128 test keeps the scan to ASCII digits.
    while (at(i).isDigit() && at(i).unicode() < 128) {
        ++i;
        ++digits;
    }
    if (at(i) == u'.') {
        ++i;
        while (at(i).isDigit() && at(i).unicode() < 128) {
            ++i;
            ++digits;
        }
    }
    // A sign or a point with no digit, such as "-.", reads as 0.
    if (digits == 0)
        return 0.0;
    qsizetype end = i;
    // The exponent counts only when a digit follows it: "3e" reads as 3, and "1.5e2x" as 150.
    if (at(i) == u'e' || at(i) == u'E') {
        qsizetype k = i + 1;
        if (at(k) == u'+' || at(k) == u'-')
            ++k;
        if (at(k).isDigit() && at(k).unicode() < 128) {
            while (at(k).isDigit() && at(k).unicode() < 128)
                ++k;
            end = k;
        }
    }
    bool ok = false;
    const double value = text.sliced(start, end - start).toString().toDouble(&ok);
    // An overflowing text such as "1e999" converts to infinity, which reads as 0.
    return ok && std::isfinite(value) ? value : 0.0;
}

qint32 roundedLeadingNumber(QStringView text)
{
    // nearbyint rounds halves to even in the default rounding mode.
    const double r = std::nearbyint(leadingNumber(text));
    // Clamped before the cast, because converting a double outside the qint32 range is undefined.
    if (r >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (r <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(r);
}

QString afterFirstN(const QString &text)
{
    const qsizetype i = text.indexOf(QLatin1Char('N'));
    // The N itself is dropped as well; a lowercase n does not count.
    return i < 0 ? text : text.mid(i + 1);
}

} // namespace DncOptionText
