/*
 * Carries out find and replace on any SearchTarget, turning the dialogs' choices into TextSearch
 * options and bytes. Every search goes through findFrom, which clamps the start so that a -1 left
 * by an earlier miss searches from 0. findPosition is both input and output: it ends as the
 * match's index or -1. Prompted and Next Case replace through the target's selection, one match at
 * a time. All Cases builds the new text with replaceAll and hands it to the target as one edit.
 */
#include "search/SearchOperations.h"

#include "search/TextSearch.h"
#include "host/Host.h"

#include <algorithm>

namespace SearchOperations
{

namespace
{

qint32 findFrom(SearchTarget &document, const QByteArray &text, qint32 start, int options)
{
    // A position left at -1 by an earlier miss must not reach the control.
    return qint32(document.Find(text, std::max<qint32>(start, 0), options));
}

// Without Word Wrap a miss leaves findPosition at -1. With it, the search runs once more from 0.
void findWithWrap(SearchTarget &document, const FindRequest &request, qint32 &findPosition)
{
    findPosition = findFrom(document, request.text, findPosition, request.options);
    if (findPosition == -1 && request.wordWrap) {
        findPosition = 0;
        findPosition = findFrom(document, request.text, 0, request.options);
    }
}

void replacePrompted(SearchTarget &document, const ReplaceRequest &request, qint32 &findPosition)
{
    // FindForReplace searches one byte after findPosition, so -1 makes the first search start at
    // 0: the prompted replace always begins at the top.
    findPosition = -1;
    FindForReplace(document, request.text, request.options, findPosition);
    if (findPosition == -1)
        return;
    // Keeps the match visible while the question box has the focus.
    document.setHideSelection(false);
    // After each answer, Yes or No, the next search starts one byte after the current match's
    // start.
    do {
        const MsgAnswer answer =
            Host::current().message(QStringLiteral("Do you want to replace this selection?"),
                                    MsgIcon::Question, MsgButtons::YesNoCancel, Host::AppTitle);
        // Cancel leaves findPosition at the current match, and the break still reaches the line
        // that hides the selection again.
        if (answer == MsgAnswer::Cancel)
            break;
        if (answer == MsgAnswer::Yes)
            document.setSelText(request.replacement);
        FindForReplace(document, request.text, request.options, findPosition);
    } while (findPosition != -1);
    document.setHideSelection(true);
}

void replaceNextCase(SearchTarget &document, const ReplaceRequest &request, qint32 &findPosition)
{
    // With the caret as findPosition, FindForReplace searches from one byte after the caret, so a
    // match starting exactly at the caret is passed over.
    findPosition = qint32(document.SelStart());
    FindForReplace(document, request.text, request.options, findPosition);
    if (findPosition != -1)
        document.setSelText(request.replacement);
}

void replaceAllCases(SearchTarget &document, const ReplaceRequest &request, qint32 &findPosition)
{
    qsizetype count = 0;
    qsizetype lastEnd = 0;
    // replaceAll works on a copy of the whole content. lastEnd becomes the caret afterwards, with
    // nothing selected (selection length 0).
    const QByteArray result = replaceAll(document.bytes(), request.text, request.replacement,
                                         request.options, &count, &lastEnd);
    // The search after the last replacement found nothing.
    findPosition = -1;
    // With no match the document is not touched, so no edit is made.
    if (count > 0)
        document.replaceAllBytes(result, lastEnd, 0);
}

} // namespace

int findOptions(bool wholeWord, bool matchCase)
{
    // For example, both options chosen give 2 | 4 = 6.
    return (wholeWord ? TextSearch::WholeWord : 0) | (matchCase ? TextSearch::MatchCase : 0);
}

QByteArray documentBytes(const QString &text)
{
    return text.toLatin1();
}

QByteArray searchBytes(const QString &text)
{
    // Any character above 0xFF makes the whole text empty, not just that character; replaceAll
    // then returns the source unchanged.
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return QByteArray();
    }
    return text.toLatin1();
}

void FindInDocument(SearchTarget &document, const FindRequest &request, qint32 &findPosition)
{
    findWithWrap(document, request, findPosition);
}

void FindNext(SearchTarget &document, const FindRequest &request, qint32 &findPosition)
{
    // Starting at the selection's end keeps Find Next from finding the selected match again; with
    // nothing selected it starts at the caret.
    findPosition = qint32(document.SelStart() + document.SelLength());
    findWithWrap(document, request, findPosition);
}

void FindForReplace(SearchTarget &document, const QByteArray &text, int options,
                    qint32 &findPosition)
{
    // From -1 this searches from 0. From a match at 10 it searches from 11, so overlapping matches
    // are found one by one: "aa" in "aaa" is found at 0, then at 1.
    findPosition = findFrom(document, text, findPosition + 1, options);
}

void ReplaceInDocument(SearchTarget &document, const ReplaceRequest &request, qint32 &findPosition)
{
    switch (request.range) {
    case Prompted:
        replacePrompted(document, request, findPosition);
        break;
    case NextCase:
        replaceNextCase(document, request, findPosition);
        break;
    case AllCases:
        replaceAllCases(document, request, findPosition);
        break;
    default:
        break;
    }
}

QByteArray replaceAll(const QByteArray &source, const QByteArray &text,
                      const QByteArray &replacement, int options, qsizetype *count,
                      qsizetype *lastEnd)
{
    qsizetype n = 0;
    qsizetype end = 0;
    QByteArray out;
    // An empty search text leaves n at 0, so the source comes back unchanged, with count 0 and
    // lastEnd 0.
    if (!text.isEmpty()) {
        const TextSearch::Searcher searcher(text, options);
        qsizetype from = 0;
        // Before the first match nothing has been replaced, so the whole-word test reads the
        // source itself.
        int before = TextSearch::Searcher::UseHaystack;
        // Each search runs on the unchanged source, and from jumps past the whole match, so
        // matches never overlap: "aa" in "aaaa" gives two replacements.
        for (qsizetype pos; (pos = searcher.next(source, from, before)) >= 0;) {
            if (n == 0)
                out.reserve(source.size());
            // Copies the unmatched bytes between the end of the previous match and this one.
            out.append(source.constData() + from, pos - from);
            out.append(replacement);
            ++n;
            from = pos + text.size();
            // end is counted in the result. For example, "ab" replaced by "xyz" in "ab-ab":
            // matches at 0 and 3 give "xyz-xyz", count 2 and lastEnd 7.
            end = out.size();
            // The search goes on in the changed text: a whole word right after
            // the replacement is judged by the replacement's last character.
            before = out.isEmpty() ? TextSearch::Searcher::NoChar
                                   : static_cast<unsigned char>(out.back());
        }
        // Copies the tail after the last match.
        if (n > 0)
            out.append(source.constData() + from, source.size() - from);
    }
    if (count)
        *count = n;
    if (lastEnd)
        *lastEnd = end;
    // With no match the source itself is returned; out was never filled.
    return n > 0 ? out : source;
}

} // namespace SearchOperations
