#pragma once

#include "link/CncLink.h"
#include "link/SendToCnc.h"

#include <QString>

#include <functional>

// The settings in force when a DNC run starts: the DNC dialog's public
// members and controls, and the options dialog's. RunDnc writes back what
// it changes (DNCProtocol forced to 1 in 32 MP mode, DNCLoop counted down);
// the caller copies those into the dialog afterwards.
struct DncSettings {
    // The options dialog.
    int COM = 1;
    QString Baud = QStringLiteral("9600");
    bool RS422 = false;
    bool embeddedFilesDisabled = false; // "Disable Embedded Files." checked
    bool prepDisabled = false;          // "Disable Preparatory and Finish Line Data" checked

    // The DNC dialog.
    qint16 DNCProtocol = 0; // 0 Xon/Xoff, 1 Xmodem
    qint32 DNCLoop = 1;
    bool runMoreThanOnce = false; // "Run more than once" checked
    bool DNCStartingBlock = false;
    QString txtNWord;        // the modal start's block number, without its "N"
    qint16 DNCErrorCheck = 1; // "Error Checking On CNC Side"
    qint16 DNCOption = 0;     // feed-rate option 0 to 3
};

// The parts of a DNC run that live in other subsystems. Each returns false
// when the run must stop; it has then told the operator why. An empty hook
// does nothing and lets the run go on.
struct DncHooks {
    // Replaces embedded file references in the temporary program file.
    std::function<bool(CncLink &link)> ExpandEmbeddedFiles;
    // Rewrites the temporary program file for DNC (tape marks, start block,
    // frame); reads the DNC dialog's controls at the moment it runs.
    std::function<bool(CncLink &link)> PrepareNcProgram;
};

// The argument text of "DNC"/"DNCX": ",<start block or 0>,<error check XOR 1>,<feed option>".
QString BuildDncArguments(const DncSettings &settings);

// DNC: prepares the active document into the temporary program file and
// drip-feeds it to the control under XON/XOFF or in Xmodem blocks, once or
// DNCLoop times. On every path the temporary files are deleted, the status
// window hidden, the port closed and TransferState 0.
void RunDnc(CncLink &link, DncSettings &settings, const SaveDocument &save,
            const DncHooks &hooks = DncHooks());
