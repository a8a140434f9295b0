// The Xmodem reply reader on any answer from the control, coming in any
// pieces: every reply it returns is ACK or NAK, a CAN among the bytes stops
// the run, and a stopped run leaves the port closed and TransferState 0.

#include "FuzzSupport.h"
#include "link/CncLink.h"
#include "link/RunDnc.h"
#include "link/TempFiles.h"
#include "link/TransferStatus.h"
#include "link/Xmodem.h"

int fuzzOne(const uint8_t *data, size_t size)
{
    Fuzz::ensureApplication();
    Fuzz::Input in(data, size);
    Fuzz::ScriptPort port(in);
    Fuzz::JumpHost host;
    Host::install(&host);
    static TempFiles temp(QStringLiteral("FUZZ"));
    TransferStatus status([&host] { return host.now(); });
    qint16 transferState = 5;
    CncLink link(port, host, status, transferState, temp);
    // The operator stops the run once the control has nothing more to say.
    host.onYield = [&] {
        port.release();
        if (port.silent())
            status.TransferCanceled = true;
    };
    port.setPortOpen(true);

    int replies = 0;
    while (!status.TransferCanceled) {
        const char reply = WaitXmodemReply(link);
        FUZZ_CHECK(reply == Xmodem::ACK || reply == Xmodem::NAK);
        ++replies;
    }
    FUZZ_CHECK(CheckTransferCanceled(link));
    FUZZ_CHECK(!port.portOpen());
    FUZZ_CHECK(transferState == 0);
    FUZZ_CHECK(port.closedOrOpenMisuse == 0);
    FUZZ_CHECK(replies <= qsizetype(size) + 1);
    return 0;
}
