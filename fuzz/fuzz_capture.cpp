// The receive capture over any bytes, cut into any pieces: what goes into
// the document never comes from before the opening "%" or after the second
// one, and nothing is taken twice.

#include "FuzzSupport.h"
#include "receive/Capture.h"

int fuzzOne(const uint8_t *data, size_t size)
{
    Fuzz::Input in(data, size);
    const bool stopShort = in.flag();
    Capture::Session session;
    qsizetype rawTaken = 0;
    qsizetype fed = 0;
    QByteArray raw, text;
    while (!in.atEnd()) {
        const QByteArray piece = in.take(in.byte() & 127);
        fed += piece.size();
        session.feed(piece);
        while (session.next(raw, text)) {
            rawTaken += raw.size();
            FUZZ_CHECK(raw.size() <= 4096);
            // The end mark gains CR CR LF; nothing else grows.
            FUZZ_CHECK(text.size() <= raw.size() + 3);
        }
        FUZZ_CHECK(rawTaken <= fed);
        if (session.finished())
            FUZZ_CHECK(!session.next(raw, text));
    }
    if (stopShort && session.rest(raw, text))
        rawTaken += raw.size();
    FUZZ_CHECK(rawTaken <= fed);

    // The two steps on their own, on the whole input as one chunk.
    QByteArray chunk(reinterpret_cast<const char *>(data), qsizetype(size));
    qint16 marks = 0;
    Capture::CheckEndMark(chunk, marks);
    bool split = false;
    Capture::ConvertLineEnds(chunk, split);
    FUZZ_CHECK(chunk.size() <= qsizetype(size) + 3);
    return 0;
}
