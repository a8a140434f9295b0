#include "link/CncLink.h"

#include "host/Host.h"
#include "link/SerialPort.h"
#include "link/TempFiles.h"
#include "link/TransferStatus.h"

#include <QFileInfo>

#include <cmath>

namespace
{
// How long closing waits for unsent bytes held back by the control.
const double CloseDrainSeconds = 30;
// The longest an input flush goes on reading.
const double FlushInputSeconds = 2;

// Whole seconds since `start`, as the waits count them.
double wholeSecondsSince(const Host &host, double start)
{
    return std::floor(host.now() - start);
}
} // namespace

CncLink::CncLink(SerialPort &port, Host &host, TransferStatus &status, qint16 &transferState,
                 TempFiles &temp)
    : port(port), host(host), status(status), transferState(transferState), temp(temp)
{
    status.beginOperation();
}

bool CheckCncLink(CncLink &link)
{
    // A stop can come in the yields before the probe (the status window's
    // showing, the flush of unread input): the control hears nothing then.
    ClearBuffers(link);
    if (CheckTransferCanceled(link))
        return false;
    link.port.output(QByteArrayLiteral("A"));

    const double start = link.host.now();
    while (link.port.inBufferCount() == 0 && wholeSecondsSince(link.host, start) < 1) {
        link.host.yield();
        if (CheckTransferCanceled(link))
            return false;
    }
    const QByteArray reply = link.port.input();

    ClearBuffers(link);
    // Clears the control's command line whatever it made of the probe.
    link.port.output(QByteArrayLiteral("@\r"));

    const bool answered = reply == "A";
    if (!answered) {
        link.status.hide();
        link.status.setEnabled(false);
        link.host.message(QStringLiteral("Could not communicate with the CNC controller."),
                          MsgIcon::Critical, MsgButtons::Ok);
    }

    // Whatever still trickles in (the echo of "@", a chattering line) is
    // dropped until a pause passes quietly. A line that never falls quiet
    // would hold this forever, so the operator's stop is looked for after
    // every pause.
    do {
        if (CheckTransferCanceled(link))
            return false;
        link.port.setInBufferCount(0);
        Pause(link, 0.3);
    } while (link.port.inBufferCount() != 0);

    return !CheckTransferCanceled(link) && answered;
}

bool CloseCncLink(CncLink &link)
{
    if (CheckTransferCanceled(link))
        return false;
    link.port.output(QByteArrayLiteral("BYE\r\n"));
    const double start = link.host.now();
    while (link.port.inBufferCount() != 0 && wholeSecondsSince(link.host, start) < 1) {
        link.host.yield();
        if (CheckTransferCanceled(link))
            return false;
    }
    // "BYE" must reach the line before the port closes, or the control
    // stays in the middle of the exchange. It can sit behind the XOFF of a
    // control still working off the end of the program; the wait is bounded
    // as the serial driver bounds its own wait on closing.
    const double drainStart = link.host.now();
    while (link.port.outBufferCount() != 0 && link.host.now() - drainStart < CloseDrainSeconds) {
        link.host.yield();
        if (CheckTransferCanceled(link))
            return false;
    }
    // A port on a device server waits while closing until the server's
    // line has carried everything; a stop asked for meanwhile holds. The
    // transfer lasts until then: the toolbar must not offer the next one on
    // a port that is still closing.
    link.port.setPortOpen(false);
    link.transferState = 0;
    return !CheckTransferCanceled(link);
}

bool WaitOutBuffer(CncLink &link, qint16 limit)
{
    for (;;) {
        if (CheckTransferCanceled(link))
            return false;
        link.host.yield();
        if (link.port.outBufferCount() < limit)
            return true;
    }
}

void FlushInput(CncLink &link)
{
    // A line that chatters without end would keep this going for ever, and
    // the operator's stop with it: the flush ends at the stop or after a
    // while, and what keeps coming is the caller's to deal with.
    link.port.setInputLen(0);
    const double start = link.host.now();
    while (link.port.inBufferCount() != 0 && !link.status.TransferCanceled &&
           link.host.now() - start < FlushInputSeconds) {
        link.port.input();
        link.host.yield();
    }
}

void ClearBuffers(CncLink &link)
{
    // The queue goes first: reading the input away yields, and what was
    // queued just before a stop would leave meanwhile.
    link.port.setOutBufferCount(0);
    FlushInput(link);
}

bool CheckTransferCanceled(CncLink &link)
{
    if (!link.status.TransferCanceled)
        return false;
    link.transferState = 0;
    // The first poll that sees the stop cleans up; later polls of the same
    // operation find the port closed and leave it alone.
    if (link.port.portOpen()) {
        ClearBuffers(link);
        link.port.setPortOpen(false);
    }
    return true;
}

void Pause(Host &host, double seconds)
{
    const double start = host.now();
    while (host.now() - start < seconds)
        host.yield();
}

void ShowTransferStatus(CncLink &link, bool runMoreThanOnce, qint32 dncLoop)
{
    link.status.TotalBytes = 0;
    if (link.sending)
        link.sending(link.temp.programFile());
    qint64 length = QFileInfo(link.temp.programFile()).size();
    if (link.transferState == 5 && runMoreThanOnce)
        length *= dncLoop;
    // A count beyond 32 bits would wrap to a nonsense (negative) length.
    link.status.FileLength = qint32(qBound<qint64>(qint64(INT32_MIN), length, qint64(INT32_MAX)));
    link.status.setEnabled(true);
    link.host.setBusyCursor(false);
    link.status.show();
    link.host.yield();
}

void FollowTransfer(CncLink &link, qint64 passChunk, qint64 countedPerChunk, int passes)
{
    TransferStatus::Following f;
    f.programName = link.programName;
    if (countedPerChunk == 0) {
        f.queued = [&port = link.port]() -> int {
            // A failed port is the transfer's to report; the figures just
            // see nothing leave.
            try {
                return port.portOpen() ? port.outBufferCount() : 0;
            } catch (const SerialError &) {
                return 0;
            }
        };
    }
    f.passChunk = passChunk;
    f.countedPerChunk = countedPerChunk;
    f.passes = qMax(1, passes);
    // Expanded embedded files bring lines that are not the document's.
    if (link.status.embeddedFiles().isEmpty())
        f.lines.emplace(link.temp.programFile(), link.prepared, passChunk);
    link.status.follow(std::move(f));
}
