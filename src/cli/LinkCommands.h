#pragma once

#include "cli/ConsoleHost.h"

#include <QList>

struct CliArguments;

// The commands of ncorvex-link over the editor's engine: each builds the
// job from the settings file and the command line, runs the same operation
// the editor runs, and turns how it ended into an exit status.
namespace LinkCommands
{

enum Exit {
    Done = 0,
    NoAnswer = 1,   // the control did not answer, or cancelled (CAN)
    BadInput = 2,   // bad arguments or input
    PortOrFile = 3, // a port or file error
    Interrupted = 130,
};

int run(const CliArguments &arguments, ConsoleHost &host);

// How a transfer ended, from what it told the operator: "Transfer Complete"
// is done; otherwise the interrupt, then the first error decides.
int transferExit(const QList<ConsoleHost::Message> &messages, int signal);

} // namespace LinkCommands
