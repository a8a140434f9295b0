/*
 * Splits one line of an NC program into letter-and-number words for an NcBlock, dropping blanks,
 * parenthesised comments, a leading block-delete slash and everything after ';'. A '%' line is
 * only flagged as a tape mark. The first thing that is not a word stops the reading and leaves the
 * reason in the block's problem text.
 */
#include "NcBlock.h"

#include <cmath>

namespace
{
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// A number as NC words write it: sign, digits, an optional point and more
// digits. Parsed by hand: this runs for every word of programs of hundreds
// of megabytes, and the locale-free conversions of the library are slower.
bool readNumber(QByteArrayView text, qsizetype *at, double *value, bool *point)
{
    // On failure nothing is written back, *at included, so the caller's position still points at
    // the text that is not a number.
    qsizetype i = *at;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    static constexpr double Tens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                      1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    unsigned long long mantissa = 0;
    int digits = 0;
    int decimals = 0;
    int dropped = 0; // integer digits past what the mantissa holds
    bool sawPoint = false;
    bool any = false;
    // Worked: "-12.50" gives mantissa 1250 with 2 decimals, so 12.5 and then -12.5; "0.005" gives
    // 5 with 3 decimals, since zeros after the point count as decimals even though leading zeros
    // do not count as digits.
    for (; i < n; ++i) {
        const char c = text[i];
        if (isDigit(c)) {
            any = true;
            // At most 18 significant digits enter the mantissa, which keeps it inside an unsigned
            // 64-bit value; later integer digits are counted in dropped and put back as powers of
            // ten, and later fraction digits are ignored.
            if (digits < 18) {
                mantissa = mantissa * 10 + unsigned(c - '0');
                if (mantissa != 0)
                    ++digits;
                if (sawPoint)
                    ++decimals;
            } else if (!sawPoint) {
                ++dropped;
            }
        } else if (c == '.' && !sawPoint) {
            // A second point ends the number, so "1.2.3" reads as 1.2 and readBlock then meets
            // ".3" as a number without a letter.
            sawPoint = true;
        } else {
            break;
        }
    }
    // A lone sign or a lone point is not a number.
    if (!any)
        return false;
    double v = double(mantissa);
    if (decimals > 0)
        v /= decimals <= 18 ? Tens[decimals] : std::pow(10.0, decimals);
    for (int k = 0; k < dropped; ++k)
        v *= 10;
    *value = negative ? -v : v;
    *point = sawPoint;
    *at = i;
    return true;
}
} // namespace

const NcWord *NcBlock::find(char letter) const
{
    for (const NcWord &w : words) {
        if (w.letter == letter)
            return &w;
    }
    return nullptr;
}

void readBlock(QByteArrayView line, NcBlock *block)
{
    block->blockDelete = false;
    block->tapeMark = false;
    block->words.clear();
    block->problem.clear();
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (i < n && isBlank(line[i]))
        ++i;
    // Whatever follows the '%' on its line is not read.
    if (i < n && line[i] == '%') {
        block->tapeMark = true;
        return;
    }
    if (i < n && line[i] == '/') {
        block->blockDelete = true;
        ++i;
        // "/2": a numbered block-delete switch.
        while (i < n && isDigit(line[i]))
            ++i;
    }
    while (i < n) {
        const char c = line[i];
        if (isBlank(c)) {
            ++i;
        } else if (c == '(') {
            // A '(' without its ')' ends the block quietly, keeping the words read so far.
            const qsizetype close = line.sliced(i).indexOf(')');
            if (close < 0)
                return;
            i += close + 1;
        } else if (c == ';') {
            return;
        } else if (c == '#' || c == '[' || c == '<') {
            // On any problem, the words read before it stay in block->words and only the rest of
            // the line is not read.
            block->problem = QStringLiteral("macro variables and expressions are not interpreted");
            return;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            NcWord w;
            // Clearing bit 0x20 turns an ASCII lower-case letter into its capital, so "x1" and
            // "X1" give the same word.
            w.letter = char(c & ~0x20);
            ++i;
            // Spaces and tabs may stand between a letter and its number, as in "X 10".
            while (i < n && (line[i] == ' ' || line[i] == '\t'))
                ++i;
            if (i < n && (line[i] == '#' || line[i] == '[')) {
                block->problem =
                    QStringLiteral("macro variables and expressions are not interpreted");
                return;
            }
            if (!readNumber(line, &i, &w.value, &w.point)) {
                block->problem = QStringLiteral("%1 without a number").arg(QChar(w.letter));
                return;
            }
            block->words.append(w);
        } else if (isDigit(c) || c == '.' || c == '-' || c == '+') {
            block->problem = QStringLiteral("a number without a letter");
            return;
        } else {
            // Bytes from 0x80 up are shown as '?', because a single byte of a multi-byte character
            // is not a character by itself.
            block->problem = QStringLiteral("the character '%1' is not part of a word")
                                 .arg(QChar(uchar(c) < 0x80 ? QChar(c) : QChar(u'?')));
            return;
        }
    }
}
