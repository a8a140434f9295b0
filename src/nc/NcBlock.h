#pragma once

#include <QByteArrayView>
#include <QString>
#include <QVarLengthArray>

// One word of a block: a letter and the number after it, as written.
struct NcWord {
    char letter = 0; // upper case
    double value = 0;
    bool point = false; // written with a decimal point
};

// The words of one line, comments and the end-of-block ';' taken off.
struct NcBlock {
    bool blockDelete = false; // begins with '/': the control may skip it
    bool tapeMark = false;    // a '%' line
    QVarLengthArray<NcWord, 12> words;
    // Why the block cannot be taken as words as a whole (a macro variable, a
    // number with no letter); empty when it can.
    QString problem;

    const NcWord *find(char letter) const;
    bool has(char letter) const { return find(letter) != nullptr; }
    double value(char letter, double otherwise = 0) const
    {
        const NcWord *w = find(letter);
        return w ? w->value : otherwise;
    }
};

// Reads `line` (without its line end) into `block`, replacing what was there.
void readBlock(QByteArrayView line, NcBlock *block);
