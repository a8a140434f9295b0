#pragma once

#include <cstddef>

// Classifies the bytes of NC program text for highlighting. Pure code over
// bytes so that the lexer stays cheap on very large programs: one pass, no
// allocation, state reset at every line end (nothing spans a line).
namespace GcodeStyle {

enum Style : char {
    Default = 0,
    Comment = 1,     // "( ... )" and "; ..." to the end of the line
    BlockNumber = 2, // N word
    Code = 3,        // G and M words
    Axis = 4,        // X Y Z A B C I J K U V W R words
    TapeMark = 5,    // "%"
    Feed = 6,        // F S T H D words
};

// Writes one style per byte of `text` into `styles` (same length). `text`
// must begin at a line start.
void classify(const char *text, std::size_t length, char *styles);

} // namespace GcodeStyle
