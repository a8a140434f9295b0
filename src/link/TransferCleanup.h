#pragma once

#include "link/CncLink.h"

#include <QFile>
#include <QString>

// Puts the world back whichever way a sending operation ends: the
// temporary program file closed and deleted, the status window hidden, the
// hourglass gone. Every return path of an operation passes through it, so
// no path can leave the file or a dead status window behind.
class TransferCleanup
{
public:
    explicit TransferCleanup(CncLink &link) : m_link(link) {}
    ~TransferCleanup();
    TransferCleanup(const TransferCleanup &) = delete;
    TransferCleanup &operator=(const TransferCleanup &) = delete;

    // The temporary program file as the operation reads it.
    QFile &file() { return m_file; }

private:
    CncLink &m_link;
    QFile m_file;
};

// The port failed (missing, busy, vanished): nothing more can be said to
// the control. Hides the status window, sets TransferState to 0, closes the
// port and shows `text`, which names the device and the reason.
void AbandonTransfer(CncLink &link, const QString &text);
