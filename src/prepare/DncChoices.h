#pragma once

#include "link/RunDnc.h"
#include "prepare/PrepareNcProgram.h"

#include <QString>

class clsIniFile;
struct LinkOptions;

// The DNC dialog's choices as its controls hold them, apart from any window:
// the dialog fills its controls from them, the command line builds them from
// the same stored settings and its own options.
struct DncChoices {
    qint16 DNCOption = 0;    // feed-rate option 0 to 3
    qint16 DNCProtocol = 1;  // 0 Xon/Xoff, 1 Xmodem
    bool modalStart = false; // "Modal Start"
    QString txtNWord;        // its block number as typed
    bool errorCheck = true;  // "Error Checking On CNC Side"
    bool runMoreThanOnce = false;
    QString txtLoops;         // the number of runs as typed
    bool directStart = false; // "Direct Start"
    QString txtDirect;        // its block number as typed

    // As the main window fills the dialog at start. A stored option or
    // protocol no button stands for reads as the default.
    static DncChoices read(clsIniFile &ini);
    // As Start DNC stores them for the next start.
    void write(clsIniFile &ini) const;
};

// What Start DNC makes of the choices: the members the run reads, and the two
// block numbers without what stood up to their first "N" (the dialog shows
// them so afterwards). Lenient: nothing is refused.
struct DncStart {
    bool DNCStartingBlock = false;
    qint16 DNCErrorCheck = 1;
    // The runs left; kept from `previousLoop` unless "Run more than once" is checked.
    qint32 DNCLoop = 0;
    QString txtNWord;
    QString txtDirect;
};
DncStart ReadDncOptions(const DncChoices &choices, qint32 previousLoop);

// A whole DNC job from the options in force and Start DNC's reading, as the
// run and the preparation read them.
DncSettings MakeDncSettings(const LinkOptions &options, const DncChoices &choices,
                            const DncStart &start);
PrepareSettings MakePrepareSettings(const LinkOptions &options, const DncChoices &choices,
                                    const DncStart &start);
// The block a run starts from (modal or direct start), its number as the
// operator gave it; empty when the run starts at the top.
QString StartBlockOf(const DncChoices &choices, const DncStart &start);
