// The Xmodem reply reader on any answer from the control, coming in any
// pieces: every reply it returns is ACK or NAK, a CAN among the bytes stops
// the run, and a stopped run leaves the port closed and TransferState 0.

#include "FuzzLink.h"
#include "link/RunDnc.h"
#include "link/Xmodem.h"

int fuzzOne(const uint8_t *data, size_t size)
{
    Fuzz::ensureApplication();
    Fuzz::LinkOverInput f(data, size, 5);
    // The operator stops the run once the control has nothing more to say.
    f.host.onYield = [&] {
        f.port.release();
        if (f.port.silent())
            f.status.TransferCanceled = true;
    };
    f.port.setPortOpen(true);

    int replies = 0;
    while (!f.status.TransferCanceled) {
        const char reply = WaitXmodemReply(f.link);
        FUZZ_CHECK(reply == Xmodem::ACK || reply == Xmodem::NAK);
        ++replies;
    }
    FUZZ_CHECK(CheckTransferCanceled(f.link));
    FUZZ_CHECK(!f.port.portOpen());
    FUZZ_CHECK(f.transferState == 0);
    FUZZ_CHECK(f.port.closedOrOpenMisuse == 0);
    FUZZ_CHECK(replies <= qsizetype(size) + 1);
    return 0;
}
