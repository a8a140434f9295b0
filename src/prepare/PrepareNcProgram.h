#pragma once

#include <QString>

class Host;
namespace SevenBit
{
struct PreparedProgram;
}

// The settings preparation reads, taken from the DNC and options dialogs at
// the moment it runs.
struct PrepareSettings {
    bool RS422 = false;            // "32 MP Mode (RS-422)" checked
    bool directStart = false;      // "Direct Start" checked
    QString txtDirect;             // the direct start's block number, without its "N"
    bool DNCStartingBlock = false; // a modal start is requested
    QString txtNWord;              // the modal start's block number, without its "N"
    QString txtPrepData;           // preparatory lines, CR LF between them
    QString txtFinishData;         // finish lines, CR LF between them
};

// The file a step rewrites and the file it writes its result to; the result
// takes the program file's name when the step ends.
struct RewriteFiles {
    QString program; // the temporary program file (".TMP")
    QString rewrite; // the rewrite file (".TRM")
};

// Rewrites the temporary program file for DNC: keeps the program between
// the tape marks, cuts it at a direct start's block, renumbers it for a
// modal start in 32 MP mode, and frames it with "%" and the preparatory and
// finish lines. Nothing in the text makes it fail. False when a file cannot
// be read, written or renamed; `host` has then shown a message naming it,
// and no rewrite file is left. With `found`, the bytes are looked through
// for one a 7-bit line cannot carry as they are written, so that the
// prepared file need not be read again before it is sent.
bool PrepareNcProgram(const RewriteFiles &files, const PrepareSettings &settings, Host &host,
                      SevenBit::PreparedProgram *found = nullptr);

// Renumbers every line before the block N<txtNWord> as "N1", puts "N2" and
// the preparatory lines in front of that block and keeps the rest unchanged.
// Rewrites the whole temporary program file; failures as PrepareNcProgram.
bool RenumberForModalStart(const RewriteFiles &files, const QString &txtNWord,
                           const QString &txtPrepData, Host &host);
