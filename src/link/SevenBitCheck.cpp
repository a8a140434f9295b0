/*
 * Finds the first byte of a prepared program that a 7-bit XON/XOFF line would corrupt, and turns
 * it into a question for the operator. Scan takes a stream in pieces and keeps only the offset and
 * value of the first unsafe byte. LineCount turns an offset into a line number. ConfirmProgram
 * uses link.prepared when that already holds a scan, or else scans the temporary file itself. It
 * then counts line ends up to the byte to place it in the preparatory lines, the finish lines or
 * the document, and asks through the host.
 */
#include "link/SevenBitCheck.h"

#include "host/Host.h"
#include "link/CncLink.h"
#include "link/TempFiles.h"

#include <QByteArray>
#include <QFile>

#include <array>
#include <limits>

namespace SevenBit
{
namespace
{

constexpr uchar Xon = 0x11;
constexpr uchar Xoff = 0x13;
constexpr uchar Can = 0x18;
// Both scans read the file 256 KiB at a time.
constexpr qsizetype BlockSize = 256 * 1024;

// Every byte from 128 to 255, plus XON, XOFF and CAN, is unsafe. The table is built at compile
// time, so each test is a single index.
constexpr std::array<bool, 256> unsafeTable()
{
    std::array<bool, 256> t{};
    for (int c = 128; c < 256; ++c)
        t[size_t(c)] = true;
    t[Xon] = t[Xoff] = t[Can] = true;
    return t;
}
constexpr std::array<bool, 256> Unsafe = unsafeTable();

QString byteName(uchar byte)
{
    // For example, byte 0x13 gives "0x13 (XOFF)" and byte 5 gives "0x05".
    const QString name = QStringLiteral("0x") +
                         QString::number(byte, 16).rightJustified(2, QLatin1Char('0')).toUpper();
    switch (byte) {
    case Xon:
        return name + QStringLiteral(" (XON)");
    case Xoff:
        return name + QStringLiteral(" (XOFF)");
    case Can:
        return name + QStringLiteral(" (CAN)");
    default:
        return name;
    }
}

// Scans the file from its start; a file that cannot be read is left to the
// transfer, which reports it as it opens the file.
Scan scanFile(const QString &path)
{
    Scan scan;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return scan;
    QByteArray block(BlockSize, Qt::Uninitialized);
    // Reading stops at the first unsafe byte. A read error or the end of the file also ends the
    // loop.
    while (!scan.found()) {
        const qint64 n = file.read(block.data(), BlockSize);
        if (n <= 0)
            break;
        scan.feed(QByteArrayView(block.constData(), n));
    }
    return scan;
}

// The line ends in the file before `at` and before `mark`. Only a program
// that holds an unsafe byte is read for this, up to that byte.
void countLineEnds(const QString &path, qint64 mark, qint64 at, qint64 *beforeMark,
                   qint64 *beforeAt)
{
    LineCount count;
    *beforeMark = 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray block(BlockSize, Qt::Uninitialized);
    qint64 pos = 0;
    bool markSeen = false;
    while (pos < at) {
        // The last read is cut short so that counting stops exactly at the unsafe byte.
        const qint64 n = file.read(block.data(), qMin<qint64>(BlockSize, at - pos));
        if (n <= 0)
            break;
        const QByteArrayView piece(block.constData(), n);
        // The block that holds mark is counted up to mark in a copy, while the main count still
        // takes the whole block. For example, with pos 0, n 1000 and mark 300, the copy gets the
        // first 300 bytes.
        if (!markSeen && mark <= pos + n) {
            LineCount upToMark = count;
            upToMark.feed(piece.first(mark - pos));
            *beforeMark = upToMark.lineEnds();
            markSeen = true;
        }
        count.feed(piece);
        pos += n;
    }
    *beforeAt = count.lineEnds();
    // When mark lies at or beyond `at`, or reading ended early, both counts are the same.
    if (!markSeen)
        *beforeMark = *beforeAt;
}

// isQuestion relies on this clause appearing only in what question() builds.
const QLatin1String Reason(", which the 7-bit line to the control cannot carry: bytes above "
                           "127 lose their top bit, and XON, XOFF and CAN are taken as flow "
                           "control.");

} // namespace

bool isUnsafe(uchar byte)
{
    return Unsafe[byte];
}

void Scan::feed(QByteArrayView bytes)
{
    // m_fed grows even after a find, so m_at stays an offset in the whole stream. For example,
    // with pieces of 100 and 50 bytes, a hit at index 7 of the second piece gives 107.
    if (m_at < 0) {
        const auto *p = reinterpret_cast<const uchar *>(bytes.data());
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if (Unsafe[p[i]]) {
                m_at = m_fed + i;
                m_byte = p[i];
                break;
            }
        }
    }
    m_fed += bytes.size();
}

void LineCount::feed(QByteArrayView bytes)
{
    for (const char c : bytes) {
        // A CR always counts. An LF counts only when the byte before it, even one from the
        // previous piece, was not a CR, so "a\r\nb\n" has 2 ends.
        if (c == '\r')
            ++m_ends;
        else if (c == '\n' && !m_afterCr)
            ++m_ends;
        m_afterCr = c == '\r';
    }
}

QString question(uchar byte, qint64 line, qint64 sentLine, const QString &where)
{
    // A non-empty `where` takes priority over `line`. A line of 0 or less means the editor line is
    // unknown. When both line numbers are equal, the line is named once.
    QString place;
    if (!where.isEmpty())
        place = QStringLiteral("Line %1 as sent, in %2,").arg(sentLine).arg(where);
    else if (line <= 0)
        place = QStringLiteral("Line %1 of the program as sent").arg(sentLine);
    else if (line == sentLine)
        place = QStringLiteral("Line %1").arg(line);
    else
        place = QStringLiteral("Line %1 (line %2 as sent)").arg(line).arg(sentLine);
    return place + QStringLiteral(" holds byte ") + byteName(byte) + Reason +
           QStringLiteral("\n\nSend anyway?");
}

bool isQuestion(const QString &text)
{
    return text.contains(Reason);
}

bool ConfirmProgram(CncLink &link, bool embeddedExpanded)
{
    const QString path = link.temp.programFile();
    PreparedProgram program = link.prepared;
    if (!program.scanned) {
        const Scan scan = scanFile(path);
        program = PreparedProgram();
        program.unsafeAt = scan.at();
        program.unsafeByte = scan.byte();
    }
    if (program.unsafeAt < 0)
        return true;

    qint64 endsBeforeText = 0;
    qint64 endsBeforeByte = 0;
    countLineEnds(path, program.textStart, program.unsafeAt, &endsBeforeText, &endsBeforeByte);
    const qint64 sentLine = endsBeforeByte + 1;
    const qint64 textEnd =
        program.textEnd < 0 ? std::numeric_limits<qint64>::max() : program.textEnd;
    QString where;
    qint64 line = 0;
    if (program.unsafeAt < program.textStart)
        where = QStringLiteral("the preparatory lines");
    else if (program.unsafeAt >= textEnd)
        where = QStringLiteral("the finish lines");
    else if (!embeddedExpanded)
        line = program.textFirstLine + endsBeforeByte - endsBeforeText;

    // Any answer other than Ok returns false, and nothing is sent.
    return link.host.message(question(program.unsafeByte, line, sentLine, where),
                             MsgIcon::Exclamation, MsgButtons::OkCancel) == MsgAnswer::Ok;
}

} // namespace SevenBit
