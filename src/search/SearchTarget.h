#pragma once

#include <QByteArray>

// What find and replace need of a document: the document text control
// offers it, tests offer a plain buffer. Positions are 0-based byte indices.
class SearchTarget
{
public:
    virtual ~SearchTarget() = default;

    // Searches from `start` (TextSearch options); a match becomes the
    // selection. Returns the match's index or -1 (selection unchanged).
    virtual qsizetype Find(const QByteArray &text, qsizetype start, int options) = 0;
    virtual qsizetype SelStart() const = 0;
    virtual void setSelStart(qsizetype position) = 0; // caret there, nothing selected
    virtual qsizetype SelLength() const = 0;
    // Replaces the selection (or inserts at the caret).
    virtual void setSelText(const QByteArray &text) = 0;
    virtual void setHideSelection(bool hide) = 0;

    // The whole content, for operations that work on the buffer at once.
    virtual QByteArray bytes() const = 0;
    // Replaces the whole content as one edit (one undo step), then selects
    // [selStart, selStart + selLength).
    virtual void replaceAllBytes(const QByteArray &text, qsizetype selStart,
                                 qsizetype selLength) = 0;
};
