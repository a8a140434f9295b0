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
    // Sends a program with bytes the 7-bit line cannot carry without asking.
    bool allow8Bit = false;

    // The DNC dialog.
    qint16 DNCProtocol = 0; // 0 Xon/Xoff, 1 Xmodem
    qint32 DNCLoop = 1;
    bool runMoreThanOnce = false; // "Run more than once" checked
    bool DNCStartingBlock = false;
    // "Modal Start" checked, whatever its number: the 32 MP frame carries
    // the box, the "DNC" command the block number.
    bool modalStartChecked = false;
    QString txtNWord;         // the modal start's block number, without its "N"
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
    // 32 MP mode (RS-422): synchronises with the control on the port whose
    // CommPort is set (setting the line up and opening it), empties the
    // input and writes the DNC parameter frame; the Xmodem blocks follow.
    // False when the operator cancelled meanwhile. Without it a run in 32
    // MP mode stops before anything is sent.
    std::function<bool(CncLink &link)> Start32MPDnc;
};

// The argument text of "DNC"/"DNCX": ",<start block or 0>,<error check XOR 1>,<feed option>".
QString BuildDncArguments(const DncSettings &settings);

// The control's answer to an Xmodem block: ACK or NAK. Other bytes are
// ignored, bytes after the answer dropped. A CAN from the control and the
// operator's Cancel both come back as NAK; the caller's next look at
// CheckTransferCanceled (or at TransferState 0) ends the run. The wait has no
// time limit, as the control may take as long as it needs; Cancel always
// ends it.
char WaitXmodemReply(CncLink &link);

// DNC: prepares the active document into the temporary program file and
// drip-feeds it to the control under XON/XOFF or in Xmodem blocks, once or
// DNCLoop times. As "To CNC", it asks first after a stopped transfer on the
// same device, and a stop of the operator's once the control was told to
// start says how far the run got (a CAN from the control does not: its
// operator ended the run there). On every path the temporary files are
// deleted, the status window hidden, the port closed, its handshaking back
// to XON/XOFF and TransferState 0. A port that cannot be opened, or fails
// during the run, ends it with a message naming the device and the reason.
// Under XON/XOFF a program with bytes that the line's 7 data bits cannot
// carry goes only once the operator has agreed (unless allow8Bit); Cancel
// sends nothing and leaves the port closed.
void RunDnc(CncLink &link, DncSettings &settings, const SaveDocument &save,
            const DncHooks &hooks = DncHooks());
