// The loop-back comparison against a line that returns any bytes in any
// pieces: it ends with one message, the port closed, and without touching
// the port once it is closed.

#include "FuzzSupport.h"
#include "options/LoopBackTest.h"

int fuzzOne(const uint8_t *data, size_t size)
{
    Fuzz::ensureApplication();
    Fuzz::Input in(data, size);
    const quint8 flags = in.byte();
    Fuzz::ScriptPort port(in);
    Fuzz::JumpHost host;
    Host::install(&host);
    LoopBackTest test(port, host);
    // Either the operator presses Stop once the line has said everything,
    // or the line goes quiet and the test times out on its own.
    const bool stopAtEnd = flags & 1;
    host.onYield = [&] {
        port.release();
        if (stopAtEnd && port.silent())
            test.stop();
    };
    const LoopBackTest::Way way =
        flags & 2 ? LoopBackTest::Way::ThroughControl : LoopBackTest::Way::WithPlug;
    const LoopBackTest::Ending ending = test.run(way, 1, QStringLiteral("9600"));

    FUZZ_CHECK(!port.portOpen());
    FUZZ_CHECK(port.closedOrOpenMisuse == 0);
    FUZZ_CHECK(host.messages == 1);
    FUZZ_CHECK(ending != LoopBackTest::Ending::PortFailed);
    FUZZ_CHECK(!test.isRunning());
    return 0;
}
