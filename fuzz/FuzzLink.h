#pragma once

// What a target that runs the program's side of a transfer stands on: the
// link context of an operation whose control is the fuzz input and whose
// clock jumps.

#include "FuzzSupport.h"
#include "link/CncLink.h"
#include "link/TempFiles.h"
#include "link/TransferStatus.h"

namespace Fuzz
{

// Made after ensureApplication(); its host is the program's host from then
// on. The transfer starts in `transferState`.
struct LinkOverInput {
    LinkOverInput(const uint8_t *data, size_t size, qint16 transferState = 0)
        : in(data, size), port(in), transferState(transferState)
    {
        Host::install(&host);
    }

    Input in;
    ScriptPort port;
    JumpHost host;
    TransferStatus status{[this] { return host.now(); }};
    qint16 transferState;
    CncLink link{port, host, status, transferState, temp()};

    // One folder for the whole run: every input writes its files there.
    static TempFiles &temp()
    {
        static TempFiles folder(QStringLiteral("FUZZ"));
        return folder;
    }
};

} // namespace Fuzz
