#include "link/TransferCleanup.h"

#include "host/Host.h"
#include "link/SerialPort.h"
#include "link/TempFiles.h"
#include "link/TransferStatus.h"

TransferCleanup::~TransferCleanup()
{
    // Cancel hides the window itself; a stop asked for in another way (the
    // main window closing) must not leave it showing a dead transfer.
    m_link.status.hide();
    m_file.close();
    if (!m_link.temp.programFile().isEmpty())
        QFile::remove(m_link.temp.programFile());
    m_link.host.setBusyCursor(false);
}

void AbandonTransfer(CncLink &link, const QString &text)
{
    link.status.hide();
    link.status.setEnabled(false);
    link.transferState = 0;
    try {
        link.port.setPortOpen(false);
    } catch (const SerialError &) {
        // Closing is the last resort; there is nothing left to report.
    }
    link.host.message(text, MsgIcon::Critical, MsgButtons::Ok);
}
