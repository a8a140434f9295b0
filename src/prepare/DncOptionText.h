#pragma once

#include <QString>
#include <QStringView>

// How the DNC dialog reads the numbers typed into it: leniently, never
// refusing anything.
namespace DncOptionText
{

// The number at the start of `text` (leading blanks, a sign, digits, a
// decimal point, an exponent); 0 when the text does not begin with one.
double leadingNumber(QStringView text);

// The leading number rounded to a whole number, halves to even (2.5 gives 2,
// 3.5 gives 4), held within the 32-bit range.
qint32 roundedLeadingNumber(QStringView text);

// The text after the first capital "N"; a text without one stays whole.
QString afterFirstN(const QString &text);

} // namespace DncOptionText
