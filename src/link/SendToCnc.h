#pragma once

#include "link/CncLink.h"

#include <QString>

#include <functional>

// The settings in force when "To CNC" starts, read from the options dialog.
struct SendSettings {
    int COM = 1;
    QString Baud = QStringLiteral("9600");
    bool RS422 = false;
    // "Disable Embedded Files." checked.
    bool embeddedFilesDisabled = false;
    // Sends a program with bytes the 7-bit line cannot carry without asking.
    bool allow8Bit = false;
};

// The parts of sending that live elsewhere. An empty hook does nothing.
struct SendHooks {
    // 32 MP mode (RS-422): the whole send is handed over; CommPort is set.
    std::function<void(CncLink &link, const SendSettings &settings, const SaveDocument &save)>
        SendToCnc32MP;
    // Replaces the embedded file references in the temporary program file
    // by the files' program text. False: nothing may be sent (a reference
    // that cannot be read, a file that embeds itself); the operator has
    // been told.
    std::function<bool(CncLink &link)> ExpandEmbeddedFiles;
};

// "To CNC": sends the active document to the control with "TA,1", in
// 100-byte chunks padded with blanks, under XON/XOFF, then "BYE".
//
// After a transfer on the same device that was stopped part way, the
// operator is asked first (ConfirmControlReady). A stop asked for once
// "TA,1" has gone sends nothing more, and the operator is told how far the
// transfer got.
//
// A program with bytes that the line's 7 data bits cannot carry is sent only
// once the operator has agreed (unless allow8Bit); Cancel sends nothing.
//
// On every path the temporary program file is deleted and the status
// window hidden. A port that cannot be opened or set up, or that fails
// during the transfer, ends the operation with a message naming the device
// and the reason; TransferState is then 0 and the port closed.
void SendToCnc(CncLink &link, const SendSettings &settings, const SaveDocument &save,
               const SendHooks &hooks = SendHooks());
