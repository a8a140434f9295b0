/*
 * Carries programs over the 32 MP link. Plain functions build each frame and its check byte,
 * LineReader cuts a program into lines, and WaitForInput waits for the control's bytes under a
 * silence limit. Open32MPLink must synchronise before any frame goes out; SendToCnc32MP then
 * checks the program and sends one frame per line, waiting for each echo, and Start32MPDnc follows
 * synchronisation with the DNC parameter frame.
 */
#include "link/Mp32.h"

#include "host/Host.h"
#include "link/RunDnc.h"
#include "link/SerialPort.h"
#include "link/TempFiles.h"
#include "link/TransferCleanup.h"
#include "link/TransferStatus.h"

#include <QFile>

namespace
{

const int PieceSize = 1000;

} // namespace

namespace Mp32
{

quint8 frameCheck(QByteArrayView payload)
{
    // Truncation to eight bits makes the sum modulo 256: the payload "A" (65) gives 55 + 65 = 120.
    unsigned sum = 55;
    for (char c : payload)
        sum += quint8(c);
    return quint8(sum);
}

char GetCheckChar(QByteArrayView text)
{
    const quint8 check = frameCheck(text);
    // Only the reserved results are swapped for other values; every other check goes out as it is.
    switch (check) {
    case 0:
        return char(86);
    case 14:
        return char(87);
    case 15:
        return char(88);
    case 16:
        return char(85);
    case 18:
        return char(89);
    default:
        return char(check);
    }
}

QByteArray startFrame()
{
    return QByteArray("\x04\x1b\x02\x54", 4);
}

QByteArray endFrame()
{
    return QByteArray("\x04\x1b\x00\x52", 4);
}

QByteArray dncParameterFrame(int dncOption, bool errorCheckOnCnc, bool modalStart)
{
    QByteArray f;
    f += char(7);
    f += ESC;
    f += char(8);
    f += char(dncOption);
    f += char(errorCheckOnCnc ? 0 : 1);
    f += char(modalStart ? 0 : 1);
    // The check adds the three option bytes to 90: option 2, error checking on the control (0) and
    // no modal start (1) give 93.
    f += char(90 + quint8(f.at(3)) + quint8(f.at(4)) + quint8(f.at(5)));
    return f;
}

QByteArray lineFrame(QByteArrayView line)
{
    QByteArray f;
    f.reserve(line.size() + 3);
    // The length counts itself, the characters, the CR and the check: a 4-character line gives 7,
    // and the longest, MaxLineLength 252, gives 255, the most one byte holds.
    f += char(line.size() + 3);
    f += line;
    f += '\r';
    // The check covers the characters and the CR but not the length byte.
    f += GetCheckChar(QByteArrayView(f).sliced(1));
    return f;
}

quint8 uploadValue(int puOption)
{
    return puOption == 3 ? 0 : quint8(puOption);
}

QByteArray uploadRequest(int puOption)
{
    const quint8 v = uploadValue(puOption);
    QByteArray r;
    r += ENQ;
    r += ESC;
    r += ETX;
    r += char(v);
    r += char(v + 85);
    return r;
}

bool LineReader::readPiece()
{
    if (m_eof)
        return false;
    // Bytes already handed out are dropped before more are read, so the buffer holds only the
    // unread tail and m_pos restarts at 0.
    if (m_pos > 0) {
        m_pending.remove(0, m_pos);
        m_pos = 0;
    }
    char buffer[PieceSize];
    const qint64 n = m_file.read(buffer, PieceSize);
    if (n < 0)
        throw SerialError(QStringLiteral("%1: %2").arg(
            qobject_cast<QFile *>(&m_file) ? static_cast<QFile &>(m_file).fileName() : QString(),
            m_file.errorString()));
    // A short read ends the file only when the device is at its end or gave nothing; a short read
    // before the end keeps reading.
    if (n < PieceSize)
        m_eof = m_file.atEnd() || n == 0;
    m_pending.append(buffer, n);
    return n > 0;
}

bool LineReader::next(Line &line)
{
    qsizetype lf = m_pending.indexOf('\n', m_pos);
    // Only the newly read bytes are searched: readPiece resets m_pos to 0, so the search resumes
    // after the count already looked at.
    while (lf < 0 && !m_eof) {
        const qsizetype searched = m_pending.size() - m_pos;
        readPiece();
        lf = m_pending.indexOf('\n', m_pos + searched);
    }
    // Whether a CR follows the LF may only show in the next piece; deciding
    // without it would leave that CR at the start of the next line.
    if (lf >= 0 && lf + 1 == m_pending.size() && !m_eof) {
        // readPiece moves the unread bytes to the start, so the LF's place is kept relative to
        // m_pos and rebuilt from it.
        const qsizetype offset = lf - m_pos;
        readPiece();
        lf = m_pos + offset;
    }
    // No LF before the end: the rest is the last line, without a line end; nothing left means the
    // program is done.
    if (lf < 0) {
        if (m_pos >= m_pending.size())
            return false;
        line.text = m_pending.mid(m_pos);
        line.endLength = 0;
        m_pos = m_pending.size();
        return true;
    }
    qsizetype end = lf;
    line.endLength = 1;
    // lf > m_pos keeps the look-back within this line; for "G1\r\nX" the text is "G1", endLength
    // 2, and the next line starts at X.
    if (lf > m_pos && m_pending.at(lf - 1) == '\r') {
        --end;
        line.endLength = 2;
    } else if (lf + 1 < m_pending.size() && m_pending.at(lf + 1) == '\r') {
        line.endLength = 2;
    }
    line.text = m_pending.mid(m_pos, end - m_pos);
    // Text plus endLength is exactly what the line took in the file, which the sender adds up
    // against the file's size.
    m_pos = end + line.endLength;
    return true;
}

QString checkProgram(QIODevice &file)
{
    LineReader reader(file);
    Line line;
    int number = 0;
    while (reader.next(line)) {
        ++number;
        if (line.text.size() > MaxLineLength)
            return QStringLiteral("Line %1 has %2 characters; in 32 MP mode a line holds at most "
                                  "%3. Nothing was sent to the CNC.")
                .arg(number)
                .arg(line.text.size())
                .arg(MaxLineLength);
    }
    // Only a file with no bytes has no lines: a lone line end still counts as one empty line.
    if (number == 0)
        return QStringLiteral("The document is empty. Nothing was sent to the CNC.");
    return QString();
}

void ReportSilentControl(CncLink &link)
{
    AbandonTransfer(link, QStringLiteral("The CNC controller stopped answering. The transfer "
                                         "was stopped."));
}

Wait WaitForInput(CncLink &link, int count, const std::function<void()> &whileWaiting,
                  double silence)
{
    // The silence clock restarts whenever the input count changes, so a control that keeps
    // sending, however slowly, is never silent.
    double lastHeard = link.host.now();
    int heard = link.port.inBufferCount();
    while (heard < count) {
        if (CheckTransferCanceled(link))
            return Wait::Stopped;
        if (whileWaiting)
            whileWaiting();
        link.host.yield();
        const int now = link.port.inBufferCount();
        if (now != heard) {
            heard = now;
            lastHeard = link.host.now();
        } else if (link.host.now() - lastHeard >= silence) {
            return Wait::Silent;
        }
    }
    return Wait::Ready;
}

} // namespace Mp32

using namespace Mp32;

namespace
{

// Waits for `count` bytes during a send; a silent control is reported here.
bool awaitBytes(CncLink &link, int count, double silence)
{
    // Only Ready lets the caller go on; after Stopped the clean-up is already done, after Silent
    // the report is made here.
    const Wait w = WaitForInput(link, count, {}, silence);
    if (w == Wait::Silent)
        ReportSilentControl(link);
    return w == Wait::Ready;
}

// One byte; the caller has made sure one waits.
char readByte(CncLink &link)
{
    link.port.setInputLen(1);
    const QByteArray got = link.port.input();
    return got.isEmpty() ? char(0) : got.at(0);
}

} // namespace

bool Open32MPLink(CncLink &link, double silence)
{
    link.port.setHandshaking(0);
    link.port.setSettings(QStringLiteral("38400,n,8,1"));
    link.port.setInputLen(1);
    link.port.setPortOpen(true);

    // DLE until the control gives one back, for as long as it takes: the
    // operator may start the transfer before switching the control to
    // receive, and only the operator knows when to give up.
    for (;;) {
        if (CheckTransferCanceled(link))
            return false;
        link.port.output(QByteArray(1, DLE));
        // The DLE must have left before the input is looked at; a reply that has not come yet is
        // missed and another DLE goes out.
        do {
            link.host.yield();
            if (CheckTransferCanceled(link))
                return false;
        } while (link.port.outBufferCount() != 0);
        link.port.setInputLen(1);
        const QByteArray got = link.port.input();
        if (!got.isEmpty() && got.at(0) == DLE)
            break;
    }
    // From here the control has the exchange in hand; one that does not
    // finish it has stopped answering.
    for (;;) {
        // Bytes other than DC2 are read and dropped; each must come within silence seconds.
        if (!awaitBytes(link, 1, silence))
            return false;
        if (readByte(link) == DC2)
            break;
    }
    // A stop that came in the same yield as the DC2 is not seen by the
    // wait; the caller's first frame must not go out after it.
    return !CheckTransferCanceled(link);
}

void SendToCnc32MP(CncLink &link, const SendSettings &settings, const SaveDocument &save,
                   double silence)
{
    Q_UNUSED(settings);
    TransferCleanup cleanup(link);
    QString error = cleanup.saveProgram(save);
    // Saving, opening and checking stop at the first error; any of them is reported by
    // ReportStartFailure and nothing reaches the port.
    if (error.isEmpty())
        error = cleanup.openProgram();
    QFile &file = cleanup.file();
    try {
        if (error.isEmpty()) {
            error = checkProgram(file);
            // checkProgram read the file to its end, so it is rewound for the send.
            file.seek(0);
        }
    } catch (const SerialError &e) {
        error = e.text();
    }
    if (!error.isEmpty()) {
        ReportStartFailure(link, error);
        return;
    }

    try {
        link.status.setStatusLabel(QStringLiteral("Status: Sending Data To CNC"));
        link.status.setProtocolLabel(QStringLiteral("Protocol: RS422 Special"));
        ShowTransferStatus(link);
        FollowTransfer(link);

        if (!Open32MPLink(link, silence))
            return;
        FlushInput(link);
        if (CheckTransferCanceled(link))
            return;

        link.port.output(startFrame());
        cleanup.controlReceiving();
        // Two bytes must come back for the start frame; they and whatever follows at once are
        // dropped.
        if (!awaitBytes(link, 2, silence))
            return;
        FlushInput(link);
        link.port.setInputLen(1);

        LineReader reader(file);
        Line line;
        qint64 consumed = 0;
        const qint64 length = file.size();
        do {
            if (CheckTransferCanceled(link))
                return;
            if (!reader.next(line))
                break;
            const QByteArray frame = lineFrame(line.text);
            const char check = frame.back();
            link.port.output(frame);
            // The control gives the check character back, then one more
            // byte; anything before the check character is dropped.
            char got = 0;
            do {
                if (!awaitBytes(link, 1, silence))
                    return;
                got = readByte(link);
            } while (got != check);
            if (!awaitBytes(link, 1, silence))
                return;
            readByte(link);

            // consumed counts file bytes, line ends included, so the loop ends when it reaches the
            // file's size even if the reader has not yet reported the end.
            consumed += line.text.size() + line.endLength;
            link.status.TotalBytes = qint32(qMin<qint64>(consumed + 2, INT32_MAX));
            link.host.yield();
        } while (consumed < length);

        // A stop during the last line's answer must keep the end frame from going out.
        if (CheckTransferCanceled(link))
            return;
        link.port.output(endFrame());
        if (!awaitBytes(link, 1, silence))
            return;
        readByte(link);
        cleanup.controlDone();

        cleanup.finishData();
        if (!CloseCncLink(link))
            return;
    } catch (const SerialError &e) {
        // A port or file failure mid-transfer abandons it with the failure's text; no completion
        // message follows.
        AbandonTransfer(link, e.text());
        return;
    }
    link.host.message(QStringLiteral("Transfer Complete"), MsgIcon::None, MsgButtons::Ok);
}

bool Start32MPDnc(CncLink &link, const DncSettings &settings, double silence)
{
    if (!Open32MPLink(link, silence))
        return false;
    FlushInput(link);
    if (CheckTransferCanceled(link))
        return false;
    // The box as the operator left it: the dialog keeps it ticked when it
    // drops a starting number of 0 or none.
    link.port.output(dncParameterFrame(settings.DNCOption, settings.DNCErrorCheck != 0,
                                       settings.modalStartChecked));
    return true;
}
