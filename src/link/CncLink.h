#pragma once

#include <QtGlobal>

class Host;
class SerialPort;
class TempFiles;
class TransferStatus;

// Everything a transfer works with: the CNC port, the host (yield, clock,
// messages), the status shared with the status window, the main window's
// TransferState and the temporary files. The main window builds one and
// passes it to each operation; tests build one over fakes.
struct CncLink {
    SerialPort &port;
    Host &host;
    TransferStatus &status;
    qint16 &transferState;
    TempFiles &temp;
};

// The small steps every transfer is built from. They run on the UI thread
// and yield while they wait. Port failures surface as SerialError; the
// operation that called them reports and cleans up.

// The probe: "A" must come back, alone, within a second. The port is open
// and set up. Shows "Could not communicate with the CNC controller." and
// returns false otherwise.
bool CheckCncLink(CncLink &link);
// "BYE", up to a second for unread input to settle, up to 30 s for "BYE"
// to leave when the control holds XOFF, TransferState 0, port closed.
void CloseCncLink(CncLink &link);
// True once fewer than `limit` bytes wait to go out; false when the
// transfer was cancelled (and cleaned up).
bool WaitOutBuffer(CncLink &link, qint16 limit);
void FlushInput(CncLink &link);
void ClearBuffers(CncLink &link);
// True when the transfer was cancelled; buffers are then emptied, the port
// closed and TransferState 0. The caller deletes its files and returns
// without a message.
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
