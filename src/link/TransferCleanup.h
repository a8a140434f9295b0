#pragma once

#include "link/CncLink.h"

#include <QFile>
#include <QString>

#include <functional>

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

    // Saves the document into the temporary program file. An empty result
    // means saved; otherwise the reason, naming the file, for
    // ReportStartFailure.
    QString saveProgram(const SaveDocument &save);
    // How a send and a DNC run begin: the document saved as above, then its
    // embedded files expanded by `expand` (none when it is empty). False when
    // the operation goes no further: a failure was reported, or the program
    // is empty and there is nothing to send.
    bool saveForSending(const SaveDocument &save, const std::function<bool(CncLink &)> &expand);
    // Opens the saved program for reading; the reason on failure.
    QString openProgram();
    // The data went out: the status window goes, the file is closed and
    // deleted before the closing exchange with the control.
    void finishData();

    // The control has been told to take the program: a stop the operator
    // asks for from here on leaves part of it there, and the operator is
    // told how far the transfer got as the operation ends.
    void controlReceiving() { m_controlReceiving = true; }
    // The control has the whole program and has closed it.
    void controlDone() { m_controlReceiving = false; }

private:
    CncLink &m_link;
    QFile m_file;
    bool m_controlReceiving = false;
};

// The operation cannot start (the document not saved, the program file not
// readable): the hourglass goes and the operator reads why.
void ReportStartFailure(CncLink &link, const QString &text);

// The port failed (missing, busy, vanished): nothing more can be said to
// the control. Hides the status window, sets TransferState to 0, closes the
// port and shows `text`, which names the device and the reason.
void AbandonTransfer(CncLink &link, const QString &text);
