// "From CNC" in 32 MP mode against a control that answers with any bytes in
// any pieces: synchronisation, the request, the records and their check
// bytes. Whatever comes, the upload ends with the port closed, TransferState
// 0, no capture file left and no use of the port once it is closed.

#include "FakeDocument.h"
#include "FuzzLink.h"
#include "receive/ReceiveFromCnc.h"

#include <QFile>

int fuzzOne(const uint8_t *data, size_t size)
{
    Fuzz::ensureApplication();
    Fuzz::LinkOverInput f(data, size);
    // The synchronisation waits for the control's DLE as long as it takes;
    // only the operator ends that wait. Once the input is used up, the
    // operator gives the silent line a minute and presses Cancel.
    double silentSince = -1;
    bool operatorStopped = false;
    f.host.onYield = [&] {
        f.port.release();
        if (!f.port.silent()) {
            silentSince = -1;
        } else if (silentSince < 0) {
            silentSince = f.host.now();
        } else if (!operatorStopped && f.host.now() - silentSince > 60) {
            operatorStopped = true;
            f.status.cancel();
        }
    };

    ReceiveSettings settings;
    settings.RS422 = true;
    settings.PUOption = qint16(1 + f.in.byte() % 5);
    // A silent control is given up after a few jumps of the clock.
    settings.silenceSeconds = 2;
    FakeDocument document;
    ReceiveFromCnc(f.link, settings, document);

    FUZZ_CHECK(!f.port.portOpen());
    FUZZ_CHECK(f.transferState == 0);
    FUZZ_CHECK(f.port.closedOrOpenMisuse == 0);
    FUZZ_CHECK(f.host.messages >= 1 || operatorStopped);
    FUZZ_CHECK(!QFile::exists(f.temp().programFile()));
    return 0;
}
