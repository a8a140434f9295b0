#include "prepare/PrepareNcProgram.h"

#include "host/Host.h"
#include "link/SevenBitCheck.h"
#include "prepare/BlockWriter.h"
#include "prepare/ChunkedInput.h"
#include "prepare/FileRewrite.h"
#include "prepare/LineReader.h"
#include "prepare/StreamScan.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <optional>

using StreamScan::BlockSize;

namespace
{

const QByteArrayView CrLf("\r\n");
// Renumbering keeps only the lines not yet processed in memory.
const qsizetype RenumberBlockSize = 100;

// Program text is one byte per character.
QByteArray ansi(const QString &text)
{
    return text.toLatin1();
}

// A block word: the first capital "N" and the characters after it from "."
// to "9" (".", "/" and the digits). Comments are not told apart: an "N"
// anywhere counts. Returns the end of the word, or -1 when the line has none.
qsizetype blockWordEnd(QByteArrayView line, qsizetype *begin)
{
    *begin = line.indexOf('N');
    if (*begin < 0)
        return -1;
    qsizetype end = *begin + 1;
    while (end < line.size() && uchar(line[end]) >= 46 && uchar(line[end]) <= 57)
        ++end;
    return end;
}

bool renumberLines(ChunkedInput &in, LineReader &reader, BlockWriter &out, QByteArrayView target,
                   QByteArrayView prep, QString *error)
{
    QByteArrayView line;
    while (reader.ReadNextLine(&line)) {
        qsizetype begin = 0;
        const qsizetype end = blockWordEnd(line, &begin);
        if (end >= 0 && line.sliced(begin, end - begin) == target) {
            out.write("N2");
            out.write(prep);
            out.write(CrLf);
            out.write(line);
            out.write(CrLf);
            out.write(reader.unconsumed());
            return StreamScan::copyRange(in, in.pos(), reader.leftToRead(), out, error);
        }
        out.write("N1");
        out.write(end >= 0 ? line.sliced(end) : line);
        out.write(CrLf);
    }
    if (reader.failed()) {
        *error = reader.errorString();
        return false;
    }
    return true;
}

// The line of the input that the byte at `offset` is on. Read only for a
// program that holds a byte to name, up to that byte.
bool lineAt(ChunkedInput &in, qint64 offset, qint64 *line, QString *error)
{
    if (!in.seek(0)) {
        *error = in.errorString();
        return false;
    }
    SevenBit::LineCount count;
    QByteArray block(BlockSize, Qt::Uninitialized);
    for (qint64 left = offset; left > 0;) {
        const qsizetype n = qsizetype(qMin<qint64>(BlockSize, left));
        if (!in.readFully(block.data(), n, error))
            return false;
        count.feed(QByteArrayView(block.constData(), n));
        left -= n;
    }
    *line = count.lineEnds() + 1;
    return true;
}

// One rewriting step (see FileRewrite) over the program file in chunks. Any
// failure is reported once, naming the file, and leaves no rewrite file
// behind.
class Rewrite
{
public:
    Rewrite(const RewriteFiles &files, Host &host)
        : m_host(host),
          m_rewrite(files.program, files.rewrite,
                    [this](const QString &path, const QString &reason) { fail(path, reason); }),
          m_program(files.program)
    {
    }

    bool open()
    {
        if (!m_rewrite.open())
            return false;
        m_input.emplace(m_rewrite.program());
        return true;
    }

    qint64 length() const { return m_rewrite.program().size(); }
    ChunkedInput &in() { return *m_input; }
    BlockWriter &out() { return m_rewrite.out(); }

    bool readFailed(const QString &reason) { return fail(m_program, reason); }

    // Puts the rewrite file in the program file's place.
    bool finish() { return m_rewrite.finish(); }

private:
    bool fail(const QString &path, const QString &reason)
    {
        m_host.message(QStringLiteral("The program could not be prepared.\n%1: %2")
                           .arg(QDir::toNativeSeparators(path), reason),
                       MsgIcon::Critical, MsgButtons::Ok);
        return false;
    }

    Host &m_host;
    FileRewrite m_rewrite;
    QString m_program;
    std::optional<ChunkedInput> m_input;
};

} // namespace

bool PrepareNcProgram(const RewriteFiles &files, const PrepareSettings &settings, Host &host,
                      SevenBit::PreparedProgram *found)
{
    Rewrite step(files, host);
    if (!step.open())
        return false;
    ChunkedInput &in = step.in();
    const qint64 length = step.length();
    QString error;

    // The steps only narrow the stretch of the file that is kept, so they
    // are worked out first and the text is copied once, into its frame.
    StreamScan::TapeMarks marks;
    if (!StreamScan::findTapeMarks(in, length, &marks, &error))
        return step.readFailed(error);
    qint64 begin = 0;
    qint64 end = length;
    if (marks.first >= 0 && marks.second >= 0) {
        begin = marks.first + 1;
        end = marks.second;
    }

    if (settings.directStart) {
        qint64 at = -1;
        const QByteArray word = "N" + ansi(settings.txtDirect);
        if (!StreamScan::findFirst(in, begin, end - begin, word, &at, &error))
            return step.readFailed(error);
        if (at >= 0)
            begin = at;
    }

    const bool modalStart = settings.DNCStartingBlock && settings.RS422;
    const QByteArray prep = ansi(settings.txtPrepData);
    const QByteArray finish = ansi(settings.txtFinishData);
    // The renumbered start of 32 MP mode never goes out at 7 data bits.
    const bool scanning = found && !modalStart;
    SevenBit::Scan scan;
    std::function<void(QByteArrayView)> seen;
    if (scanning) {
        scan.feed("%\r\n");
        scan.feed(prep);
        scan.feed(CrLf);
        seen = [&scan](QByteArrayView bytes) { scan.feed(bytes); };
    }
    const qint64 textStart = 3 + prep.size() + CrLf.size();
    BlockWriter &out = step.out();
    out.write("%\r\n");
    if (modalStart) {
        // The preparatory lines go in front of the start block instead.
        if (!in.seek(begin))
            return step.readFailed(in.errorString());
        LineReader reader(in, end - begin, RenumberBlockSize);
        if (!renumberLines(in, reader, out, "N" + ansi(settings.txtNWord), prep, &error))
            return step.readFailed(error);
    } else {
        out.write(prep);
        out.write(CrLf);
        if (!StreamScan::copyRange(in, begin, end - begin, out, &error, seen))
            return step.readFailed(error);
    }
    out.write(CrLf);
    out.write(finish);
    out.write("\r\n%\r\n");
    if (scanning) {
        scan.feed(CrLf);
        scan.feed(finish);
        *found = SevenBit::PreparedProgram();
        found->scanned = true;
        found->unsafeAt = scan.at();
        found->unsafeByte = scan.byte();
        found->textStart = textStart;
        found->textEnd = textStart + (end - begin);
        if (scan.found() && scan.at() >= found->textStart && scan.at() < found->textEnd &&
            !lineAt(in, begin, &found->textFirstLine, &error))
            return step.readFailed(error);
    }
    return step.finish();
}

bool RenumberForModalStart(const RewriteFiles &files, const QString &txtNWord,
                           const QString &txtPrepData, Host &host)
{
    Rewrite step(files, host);
    if (!step.open())
        return false;
    LineReader reader(step.in(), step.length(), RenumberBlockSize);
    QString error;
    if (!renumberLines(step.in(), reader, step.out(), "N" + ansi(txtNWord), ansi(txtPrepData),
                       &error))
        return step.readFailed(error);
    return step.finish();
}
