#pragma once

#include "link/SevenBitCheck.h"

#include <QString>
#include <QtGlobal>

#include <functional>

class Host;
class SerialPort;
class TempFiles;
class TransferStatus;
class UnfinishedTransfers;

// Everything a transfer works with: the CNC port, the host (yield, clock,
// messages), the status shared with the status window, the main window's
// TransferState and the temporary files. The main window builds one for
// each operation and passes it on; tests build one over fakes.
//
// Building one begins an operation: a stop left over from an earlier one is
// forgotten here, and nowhere else. From then on a stop, once asked for,
// holds until the operation has ended, whatever the operation does to the
// status window meanwhile.
struct CncLink {
    CncLink(SerialPort &port, Host &host, TransferStatus &status, qint16 &transferState,
            TempFiles &temp);

    SerialPort &port;
    Host &host;
    TransferStatus &status;
    qint16 &transferState;
    TempFiles &temp;
    // Where a transfer stopped part way is remembered for the next
    // operation on the same device; without it nothing is remembered and
    // nothing asked.
    UnfinishedTransfers *unfinished = nullptr;
    // The control sent CAN: its own operator ended the transfer there, so
    // it waits for nothing more.
    bool stoppedByControl = false;
    // What preparing the program found in it while writing it.
    SevenBit::PreparedProgram prepared;
    // Told the program file as it is about to be sent, prepared and final.
    std::function<void(const QString &program)> sending;
    // The program's name as the operator knows it (its file's), for the
    // status window; empty for an unsaved document.
    QString programName;
};

// Saves the active document's text, as plain text, to `path`. On failure
// returns false with a reason in *error.
using SaveDocument = std::function<bool(const QString &path, QString *error)>;

// The small steps every transfer is built from. They run on the UI thread
// and yield while they wait. Port failures surface as SerialError; the
// operation that called them reports and cleans up.

// The probe: "A" must come back, alone, within a second. The port is open
// and set up. Shows "Could not communicate with the CNC controller." and
// returns false otherwise. A stop asked for during the probe ends it at
// once: false, no message, the clean-up of CheckTransferCanceled done.
bool CheckCncLink(CncLink &link);
// "BYE", up to a second for unread input to settle, up to 30 s for "BYE"
// to leave when the control holds XOFF, TransferState 0, port closed.
// False when a stop was asked for before or during it, the closing
// included: then nothing more than what was already queued leaves
// (CheckTransferCanceled's clean-up). A port that cannot confirm the other
// end took everything throws SerialError from the closing.
bool CloseCncLink(CncLink &link);
// True once fewer than `limit` bytes wait to go out; false when the
// transfer was cancelled (and cleaned up).
bool WaitOutBuffer(CncLink &link, qint16 limit);
// Drops what waits in the input and what follows at once: for at most two
// seconds, and not at all once a stop was asked for.
void FlushInput(CncLink &link);
void ClearBuffers(CncLink &link);
// True when a stop was asked for (Cancel, a closing main window, a CAN from
// the control); buffers are then emptied, the port closed and
// TransferState 0. The caller deletes its files and returns without a
// message. The stop is not consumed: every later poll of the same
// operation says true again and touches the closed port no more.
bool CheckTransferCanceled(CncLink &link);
// Yields for the given time; does not look for cancellation.
void Pause(Host &host, double seconds);
inline void Pause(CncLink &link, double seconds)
{
    Pause(link.host, seconds);
}
// Resets and shows the status window for a transfer of the temporary
// program file. A DNC run that is starting (TransferState 5) and set to run
// more than once expects that many copies.
void ShowTransferStatus(CncLink &link, bool runMoreThanOnce = false, qint32 dncLoop = 1);
// The status window's live figures follow the program file as it goes out:
// `passChunk` and `countedPerChunk` as for TransferStatus::Following.
void FollowTransfer(CncLink &link, qint64 passChunk = 0, qint64 countedPerChunk = 0,
                    int passes = 1);
