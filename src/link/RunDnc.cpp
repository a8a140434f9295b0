#include "link/RunDnc.h"

#include "host/Host.h"
#include "link/SerialPort.h"
#include "link/SevenBitCheck.h"
#include "link/TempFiles.h"
#include "link/TransferCleanup.h"
#include "link/TransferStatus.h"
#include "link/UnfinishedTransfers.h"
#include "link/Xmodem.h"

#include <QFile>

#include <climits>

namespace
{

const int ChunkSize = Xmodem::DataSize;
// The port's queue is topped up with a chunk only while fewer than this
// many bytes wait, so the control never runs dry and the queue stays small.
const int QueueLimit = 900;
// The control needs this long after a start command before data may come.
const double StartPauseSeconds = 2;

// A long run (hundreds of megabytes, several passes) can count past what
// the status window's 32-bit count holds; the count then stays at its top
// instead of turning negative.
void countBytes(TransferStatus &status, int bytes)
{
    status.TotalBytes =
        status.TotalBytes <= INT32_MAX - bytes ? status.TotalBytes + bytes : INT32_MAX;
}

// A CAN from the control (its operator aborted) stops the run as the Cancel
// button does.
void cancelFromControl(CncLink &link)
{
    link.stoppedByControl = true;
    link.status.setProgressEnabled(true);
    link.status.TransferCanceled = true;
    link.status.hide();
}

// Whatever the control says while the program waits on it is dropped, but
// a CAN in it is its operator's abort and must not be lost with the rest.
void watchForCan(CncLink &link)
{
    if (link.port.inBufferCount() != 0 && link.port.input().contains(Xmodem::CAN))
        cancelFromControl(link);
}

// The pause after the start command. A stop, the operator's or the
// control's, is not kept waiting for it; the next poll sees it.
void startPause(CncLink &link)
{
    const double start = link.host.now();
    while (link.host.now() - start < StartPauseSeconds && !link.status.TransferCanceled) {
        link.host.yield();
        watchForCan(link);
    }
}

// The end of the program may still wait behind the control's XOFF; closing
// the port now would drop it, and the control would never see the
// program's last lines. False when a stop came meanwhile.
bool drainOutput(CncLink &link)
{
    for (;;) {
        watchForCan(link);
        if (CheckTransferCanceled(link))
            return false;
        if (link.port.outBufferCount() == 0)
            return true;
        link.host.yield();
    }
}

// The next chunk of the program, padded with blanks: the control relies on
// every chunk (and every Xmodem block) being full length.
void readChunk(QFile &file, QByteArray &chunk)
{
    chunk.fill(' ');
    if (file.read(chunk.data(), ChunkSize) < 0)
        throw SerialError(
            QStringLiteral("%1: %2").arg(ShownName(file.fileName()), file.errorString()));
}

void openProgram(QFile &file)
{
    if (!file.open(QIODevice::ReadOnly))
        throw SerialError(
            QStringLiteral("%1: %2").arg(ShownName(file.fileName()), file.errorString()));
}

// Handshaking goes back to XON/XOFF however the run ends, so that an
// Xmodem run leaves no port without flow control to the next operation.
class HandshakingRestore
{
public:
    explicit HandshakingRestore(SerialPort &port) : m_port(port) {}
    ~HandshakingRestore()
    {
        try {
            if (!m_port.portOpen())
                m_port.setHandshaking(1);
        } catch (const SerialError &) {
        }
    }

private:
    SerialPort &m_port;
};

// One pass of the program under XON/XOFF. False when the run was cancelled
// (the clean-up of CheckTransferCanceled is done).
bool xonXoffPass(CncLink &link, QFile &file, QByteArray &chunk)
{
    // The prepared file stays as it is through the run; asking its size on
    // every chunk cost a system call each.
    const qint64 size = file.size();
    qint64 position = 1;
    do {
        watchForCan(link);
        // A Cancel during the wait's last yield must not let one more chunk go.
        if (!WaitOutBuffer(link, QueueLimit) || CheckTransferCanceled(link))
            return false;
        readChunk(file, chunk);
        link.port.output(chunk);
        countBytes(link.status, ChunkSize);
        position += ChunkSize;
    } while (position <= size);
    return true;
}

// One pass of the program in Xmodem blocks, numbering on from `number`.
// False when the run was cancelled.
bool xmodemPass(CncLink &link, QFile &file, QByteArray &chunk, quint8 &number)
{
    const qint64 size = file.size();
    qint64 position = 1;
    do {
        readChunk(file, chunk);
        const QByteArray block = Xmodem::block(number, chunk);
        // The control asks again for as long as it likes; the operator's
        // Cancel (or the control's CAN) is seen before every attempt.
        for (;;) {
            if (CheckTransferCanceled(link) || link.transferState == 0)
                return false;
            // Straight to the line: the stop was looked for just now, and
            // the wait for the answer is the next pass of the event loop
            // (one pass a block, not two).
            link.port.output(block);
            link.port.sendQueued();
            if (WaitXmodemReply(link) == Xmodem::ACK)
                break;
        }
        position += ChunkSize;
        number = Xmodem::nextBlockNumber(number);
        countBytes(link.status, Xmodem::BlockSize);
    } while (position <= size);
    return true;
}

} // namespace

QString BuildDncArguments(const DncSettings &settings)
{
    QString text =
        settings.DNCStartingBlock ? QLatin1Char(',') + settings.txtNWord : QStringLiteral(",0");
    text += QLatin1Char(',') + QString::number(settings.DNCErrorCheck ^ 1);
    text += QLatin1Char(',') + QString::number(settings.DNCOption);
    return text;
}

char WaitXmodemReply(CncLink &link)
{
    for (;;) {
        link.host.yield();
        while (link.port.inBufferCount() == 0) {
            link.host.yield();
            if (CheckTransferCanceled(link))
                return Xmodem::NAK;
        }
        // Everything that waits is looked through at once: noise before the
        // answer, taken a byte per yield, held the program back for longer
        // than the control waits for the next block.
        link.port.setInputLen(0);
        const QByteArray got = link.port.input();
        qsizetype at = 0;
        while (at < got.size() && got.at(at) != Xmodem::ACK && got.at(at) != Xmodem::NAK &&
               got.at(at) != Xmodem::CAN)
            ++at;
        const char reply = at < got.size() ? got.at(at) : 0;
        if (reply == Xmodem::CAN) {
            cancelFromControl(link);
            return Xmodem::NAK;
        }
        if (CheckTransferCanceled(link))
            return Xmodem::NAK;
        if (reply == Xmodem::NAK)
            FlushInput(link);
        if (reply == Xmodem::ACK || reply == Xmodem::NAK) {
            link.port.input();
            return reply;
        }
    }
}

void RunDnc(CncLink &link, DncSettings &settings, const SaveDocument &save, const DncHooks &hooks)
{
    if (!ConfirmControlReady(link, settings.COM))
        return;
    link.host.setBusyCursor(true);
    TransferCleanup cleanup(link);
    HandshakingRestore handshaking(link.port);

    const bool expanded = !settings.embeddedFilesDisabled && hooks.ExpandEmbeddedFiles;
    if (!cleanup.saveForSending(save, expanded ? hooks.ExpandEmbeddedFiles : nullptr))
        return;
    const QString program = link.temp.programFile();
    if (settings.RS422)
        settings.DNCProtocol = 1;
    const QString arguments = BuildDncArguments(settings);
    link.prepared = SevenBit::PreparedProgram();
    if ((settings.RS422 || !settings.prepDisabled) && hooks.PrepareNcProgram &&
        !hooks.PrepareNcProgram(link))
        return;
    if (settings.RS422 && !hooks.Start32MPDnc) {
        link.host.setBusyCursor(false);
        link.host.message(QStringLiteral("DNC in 32 MP mode is not available in this version."),
                          MsgIcon::Critical, MsgButtons::Ok);
        return;
    }
    // Xmodem runs at 8 data bits and carries every byte.
    const bool xmodem = settings.DNCProtocol == 1;
    if (!xmodem && !settings.allow8Bit && !SevenBit::ConfirmProgram(link, expanded))
        return;

    QFile &file = cleanup.file();
    file.setFileName(program);
    try {
        openProgram(file);
        link.transferState = 5;
        link.status.setStatusLabel(QStringLiteral("Status: DNC'ing Data To CNC"));
        // Named before the window shows, so that it never shows the
        // protocol of the last transfer.
        link.status.setProtocolLabel(xmodem ? QStringLiteral("Protocol: X Modem")
                                            : QStringLiteral("Protocol: XON/XOFF"));
        ShowTransferStatus(link, settings.runMoreThanOnce, settings.DNCLoop);
        FollowTransfer(link, ChunkSize, xmodem ? Xmodem::BlockSize : 0,
                       settings.runMoreThanOnce ? settings.DNCLoop : 1);
        link.port.setCommPort(settings.COM);

        if (xmodem) {
            link.port.setSettings(settings.Baud + QStringLiteral(",n,8,1"));
            link.port.setHandshaking(0);
        } else {
            link.port.setSettings(settings.Baud + QStringLiteral(",e,7,1"));
            link.port.setHandshaking(1);
        }

        if (settings.RS422) {
            if (!hooks.Start32MPDnc(link))
                return;
            cleanup.controlReceiving();
        } else {
            link.port.setPortOpen(true);
            if (!CheckCncLink(link)) {
                cleanup.finishData();
                CloseCncLink(link);
                return;
            }
            // A Cancel during the probe holds: the control is not even told
            // to start.
            if (CheckTransferCanceled(link))
                return;
            link.port.output((xmodem ? QStringLiteral("DNCX") : QStringLiteral("DNC")).toLatin1() +
                             arguments.toLatin1() + "\r\n");
            cleanup.controlReceiving();
        }
        link.transferState = xmodem ? 3 : 4;
        startPause(link);
        FlushInput(link);

        QByteArray chunk(ChunkSize, ' ');
        quint8 number = 1;
        for (;;) {
            const bool went =
                xmodem ? xmodemPass(link, file, chunk, number) : xonXoffPass(link, file, chunk);
            if (!went) {
                // Stopped through TransferState alone, nothing has closed
                // the port yet.
                if (link.port.portOpen()) {
                    ClearBuffers(link);
                    link.port.setPortOpen(false);
                }
                link.transferState = 0;
                return;
            }
            if (!settings.runMoreThanOnce)
                break;
            if (settings.DNCLoop > INT32_MIN)
                --settings.DNCLoop;
            file.close();
            openProgram(file);
            if (settings.DNCLoop <= 0)
                break;
        }

        if (!xmodem && !drainOutput(link))
            return;

        cleanup.finishData();
        // A port on a device server waits while closing until the
        // server's line has carried everything; a stop meanwhile holds,
        // and the run lasts until then (see CloseCncLink).
        link.port.setPortOpen(false);
        link.transferState = 0;
        if (CheckTransferCanceled(link))
            return;
        cleanup.controlDone();
        link.port.setHandshaking(1);
    } catch (const SerialError &e) {
        AbandonTransfer(link, e.text());
        return;
    }
    link.host.message(QStringLiteral("Transfer Complete"), MsgIcon::None, MsgButtons::Ok);
}
