/*
 * Guards one sending operation and puts its effects back when it goes out of scope. An operation
 * saves the document with saveForSending or saveProgram, opens it with openProgram, reads it
 * through file(), and calls finishData once the data has gone. The destructor then hides the
 * status window, closes and removes the program file, and drops the busy cursor, so an early
 * return skips none of this. ReportStartFailure and AbandonTransfer are the error exits the
 * operations share.
 */
#include "link/TransferCleanup.h"

#include "host/Host.h"
#include "link/SerialPort.h"
#include "link/TempFiles.h"
#include "link/TransferStatus.h"
#include "link/UnfinishedTransfers.h"

TransferCleanup::~TransferCleanup()
{
    // Cancel hides the window itself; a stop asked for in another way (the
    // main window closing) must not leave it showing a dead transfer.
    m_link.status.hide();
    m_file.close();
    // The path is empty when no private folder could be made; there is then nothing to remove.
    if (!m_link.temp.programFile().isEmpty())
        QFile::remove(m_link.temp.programFile());
    m_link.host.setBusyCursor(false);
    // A stopped transfer is reported only when the control had been told to take the program, a
    // cancel was asked for, and the link's stoppedByControl flag is not set.
    if (m_controlReceiving && m_link.status.TransferCanceled && !m_link.stoppedByControl)
        ReportStoppedTransfer(m_link);
}

QString TransferCleanup::saveProgram(const SaveDocument &save)
{
    const QString program = m_link.temp.programFile();
    if (program.isEmpty())
        return QStringLiteral("No folder for temporary files could be made.");
    QString error;
    // A save that fails without giving a reason still gets a message naming the file, so an empty
    // result always means saved.
    if (!save(program, &error) && error.isEmpty())
        error = QStringLiteral("%1: the document could not be saved.").arg(program);
    return error;
}

bool TransferCleanup::saveForSending(const SaveDocument &save,
                                     const std::function<bool(CncLink &)> &expand)
{
    if (const QString error = saveProgram(save); !error.isEmpty()) {
        ReportStartFailure(m_link, error);
        return false;
    }
    // An empty program ends the operation with no message, since nothing would go out.
    if (QFile(m_link.temp.programFile()).size() == 0)
        return false;
    // A null expand counts as success.
    return !expand || expand(m_link);
}

QString TransferCleanup::openProgram()
{
    m_file.setFileName(m_link.temp.programFile());
    if (!m_file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1: %2").arg(m_file.fileName(), m_file.errorString());
    return QString();
}

void TransferCleanup::finishData()
{
    m_link.status.hide();
    m_link.status.setEnabled(false);
    m_file.close();
    QFile::remove(m_link.temp.programFile());
}

void ReportStartFailure(CncLink &link, const QString &text)
{
    link.host.setBusyCursor(false);
    link.host.message(text, MsgIcon::Critical, MsgButtons::Ok);
}

void AbandonTransfer(CncLink &link, const QString &text)
{
    link.status.hide();
    link.status.setEnabled(false);
    link.transferState = 0;
    // Closing is the last resort; there is nothing left to report.
    closeRegardless(link.port);
    link.host.message(text, MsgIcon::Critical, MsgButtons::Ok);
}
