/*
 * Walks the text once and styles it in whole runs: a comment, a tape mark, a letter with its
 * number, or one default byte. Upper and lower case are styled alike.
 */
#include "shell/GcodeStyle.h"

namespace GcodeStyle {

namespace {

Style wordStyle(unsigned char letter)
{
    // Setting bit 0x20 turns an upper-case ASCII letter into its lower-case form, so "G1" and "g1"
    // get the same style.
    switch (letter | 0x20) {
    case 'n':
        return BlockNumber;
    case 'g':
    case 'm':
        return Code;
    case 'x': case 'y': case 'z': case 'a': case 'b': case 'c':
    case 'i': case 'j': case 'k': case 'u': case 'v': case 'w': case 'r':
        return Axis;
    case 'f': case 's': case 't': case 'h': case 'd':
        return Feed;
    default:
        return Default;
    }
}

bool isNumberChar(unsigned char c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
}

} // namespace

void classify(const char *text, std::size_t length, char *styles)
{
    std::size_t i = 0;
    while (i < length) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '(') {
            // A parenthesised comment ends at ")" or at the line end.
            while (i < length && text[i] != ')' && text[i] != '\n' && text[i] != '\r')
                styles[i++] = Comment;
            if (i < length && text[i] == ')')
                styles[i++] = Comment;
        } else if (c == ';') {
            while (i < length && text[i] != '\n' && text[i] != '\r')
                styles[i++] = Comment;
        } else if (c == '%') {
            styles[i++] = TapeMark;
        } else if (((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && i + 1 < length &&
                   isNumberChar(static_cast<unsigned char>(text[i + 1]))) {
            // A letter starts a word only when a number character follows it within this range. So
            // "X-1.5" is Axis over all five bytes, while "GX", or a letter at the very end of the
            // range, stays Default.
            const Style s = wordStyle(c);
            styles[i++] = s;
            while (i < length && isNumberChar(static_cast<unsigned char>(text[i])))
                styles[i++] = s;
        } else {
            styles[i++] = Default;
        }
    }
}

} // namespace GcodeStyle
