#pragma once

#include "search/SearchTarget.h"
#include "search/TextSearch.h"

#include <QByteArray>
#include <QList>

#include <utility>

// A document as a plain buffer with a selection, behaving as the document
// control does for find and replace: a miss leaves the selection alone,
// replacing the selection leaves the caret after the new text.
class BufferTarget : public SearchTarget
{
public:
    explicit BufferTarget(QByteArray text = {}) : text(std::move(text)) {}

    qsizetype Find(const QByteArray &needle, qsizetype start, int options) override
    {
        ++finds;
        const qsizetype pos = TextSearch::find(text, needle, start, options);
        if (pos >= 0)
            select(pos, needle.size());
        return pos;
    }
    qsizetype SelStart() const override { return selStart; }
    void setSelStart(qsizetype position) override { select(position, 0); }
    qsizetype SelLength() const override { return selLength; }
    void setSelText(const QByteArray &replacement) override
    {
        text.replace(selStart, selLength, replacement);
        ++edits;
        select(selStart + replacement.size(), 0);
    }
    void setHideSelection(bool hide) override { hideSelection.append(hide); }
    QByteArray bytes() const override { return text; }
    void replaceAllBytes(const QByteArray &newText, qsizetype start, qsizetype length) override
    {
        text = newText;
        ++edits;
        select(start, length);
    }

    void select(qsizetype start, qsizetype length)
    {
        selStart = qBound<qsizetype>(0, start, text.size());
        selLength = qBound<qsizetype>(0, length, text.size() - selStart);
    }
    QByteArray selected() const { return text.mid(selStart, selLength); }

    QByteArray text;
    qsizetype selStart = 0;
    qsizetype selLength = 0;
    int edits = 0; // each one an undo step of the real control
    int finds = 0;
    QList<bool> hideSelection; // every HideSelection write, in order
};
