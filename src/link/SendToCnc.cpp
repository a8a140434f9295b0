#include "link/SendToCnc.h"

#include "host/Host.h"
#include "link/SerialPort.h"
#include "link/SevenBitCheck.h"
#include "link/TempFiles.h"
#include "link/TransferCleanup.h"
#include "link/TransferStatus.h"
#include "link/UnfinishedTransfers.h"

#include <QFile>

namespace
{

const int ChunkSize = 100;
// The port's queue is topped up with a chunk only while fewer than this
// many bytes wait, so the line never runs dry and the queue stays small.
const int QueueLimit = 900;

} // namespace

void SendToCnc(CncLink &link, const SendSettings &settings, const SaveDocument &save,
               const SendHooks &hooks)
{
    if (!ConfirmControlReady(link, settings.COM))
        return;
    link.host.setBusyCursor(true);

    if (settings.RS422) {
        link.port.setCommPort(settings.COM);
        if (hooks.SendToCnc32MP)
            hooks.SendToCnc32MP(link, settings, save);
        link.host.setBusyCursor(false);
        return;
    }

    TransferCleanup cleanup(link);
    const bool expanded = !settings.embeddedFilesDisabled && hooks.ExpandEmbeddedFiles;
    if (!cleanup.saveForSending(save, expanded ? hooks.ExpandEmbeddedFiles : nullptr))
        return;
    const QString program = link.temp.programFile();
    if (!settings.allow8Bit && !SevenBit::ConfirmProgram(link, expanded))
        return;

    if (const QString error = cleanup.openProgram(); !error.isEmpty()) {
        ReportStartFailure(link, error);
        return;
    }
    QFile &file = cleanup.file();

    try {
        link.port.setCommPort(settings.COM);
        link.port.setSettings(settings.Baud + QStringLiteral(",e,7,1"));
        link.port.setHandshaking(1);
        link.port.setPortOpen(true);
        FlushInput(link);

        if (!CheckCncLink(link)) {
            cleanup.finishData();
            CloseCncLink(link);
            return;
        }

        link.port.output(QByteArrayLiteral("TA,1\r\n"));
        cleanup.controlReceiving();
        link.transferState = 2;
        link.status.setStatusLabel(QStringLiteral("Status: Sending Data To CNC"));
        link.status.setProtocolLabel(QStringLiteral("Protocol: XON/XOFF"));
        ShowTransferStatus(link);
        FollowTransfer(link);

        // The control relies on the blank padding: the last chunk goes out
        // full length like every other.
        QByteArray chunk(ChunkSize, ' ');
        qint64 position = 1;
        do {
            while (link.port.outBufferCount() >= QueueLimit) {
                link.host.yield();
                if (CheckTransferCanceled(link))
                    return;
            }
            chunk.fill(' ');
            if (file.read(chunk.data(), ChunkSize) < 0)
                throw SerialError(QStringLiteral("%1: %2").arg(program, file.errorString()));
            link.port.output(chunk);
            link.status.TotalBytes += ChunkSize;
            // Chunks are topped up back to back until the queue is full;
            // the wait above yields then. A yield after every chunk would
            // hand each 100 bytes to the system on its own and hold a fast
            // line to a few MB/s. Cancel is still seen after every chunk.
            if (CheckTransferCanceled(link))
                return;
            position += ChunkSize;
        } while (position <= link.status.FileLength);

        // The tail of the program may still wait behind an XOFF; closing
        // the port now would drop it and the control would never see the
        // end. Cancel stays possible while it drains.
        if (!WaitOutBuffer(link, 1))
            return;

        cleanup.finishData();
        // A stop asked for while "BYE" waits to leave still holds: the
        // transfer did not complete as far as the operator is concerned.
        if (!CloseCncLink(link))
            return;
        cleanup.controlDone();
    } catch (const SerialError &e) {
        AbandonTransfer(link, e.text());
        return;
    }
    link.host.message(QStringLiteral("Transfer Complete"), MsgIcon::None, MsgButtons::Ok);
}
