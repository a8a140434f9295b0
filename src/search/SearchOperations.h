#pragma once

#include "search/SearchTarget.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The find and replace operations of the main window, apart from any
// window: the dialogs hand over what the user chose, the main window passes
// the active document and its FindPosition (the start of the next search and
// afterwards the match found, -1 for none).

// The Find dialog's choices at the moment the search starts.
struct FindRequest {
    QByteArray text; // document bytes; see SearchOperations::documentBytes
    int options = 0; // TextSearch options
    bool wordWrap = false;
};

// The Replace dialog's choices at the moment the replace starts.
struct ReplaceRequest {
    QByteArray text;
    QByteArray replacement;
    int options = 0;
    int range = 0; // ReplaceRange
};

namespace SearchOperations
{

enum Range { Prompted = 0, NextCase = 1, AllCases = 2 };

// 2 for whole word plus 4 for match case.
int findOptions(bool wholeWord, bool matchCase);

// A typed text as document bytes (Latin-1). A character the document cannot
// hold becomes '?', as when it is typed into the document.
QByteArray documentBytes(const QString &text);
// A search text that holds a character outside Latin-1 can match nothing in
// a Latin-1 document; it gives the empty text, which matches nothing,
// instead of a '?' that would match question marks.
QByteArray searchBytes(const QString &text);

// The find of the Find dialog's OK, from findPosition; with Word Wrap a miss
// is searched again from the top. A match becomes the selection.
void FindInDocument(SearchTarget &document, const FindRequest &request, qint32 &findPosition);
// Find Next: the same, from the end of the current selection.
void FindNext(SearchTarget &document, const FindRequest &request, qint32 &findPosition);

// One search of the replace operation, one character after findPosition.
void FindForReplace(SearchTarget &document, const QByteArray &text, int options,
                    qint32 &findPosition);

// Replaces by request.range: Prompted asks at every match from the top
// (through Host::current().message), Next Case replaces the next match after
// the caret, All Cases replaces every match from the top as one edit. Any
// other range does nothing.
void ReplaceInDocument(SearchTarget &document, const ReplaceRequest &request, qint32 &findPosition);

// The text after replacing every match of `text` in `source`, searched from
// the start and continuing after each replacement, so that a replacement
// containing the search text is not searched again. `count` gets the
// number of replacements, `lastEnd` the end of the last one in the result.
QByteArray replaceAll(const QByteArray &source, const QByteArray &text,
                      const QByteArray &replacement, int options, qsizetype *count = nullptr,
                      qsizetype *lastEnd = nullptr);

} // namespace SearchOperations
