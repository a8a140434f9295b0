#pragma once

#include "host/Host.h"
#include "log/TransferLog.h"

struct CncLink;

// Keeps the record of one operation on the link. Put between the operation
// and its host, it hears every message the operator is shown, and it hashes
// the program as prepared when the transfer starts sending it.
class TransferRecorder : public Host
{
public:
    // `head`: what is known before the operation runs (source, operation,
    // protocol, port, device, program, passes, start block).
    TransferRecorder(Host &host, TransferRecord head);

    // The operation on `link` tells this recorder when it starts sending.
    void watch(CncLink &link);
    // How the operation on `link` ended.
    TransferRecord finish(const CncLink &link);

    void yield() override { m_host.yield(); }
    double now() const override { return m_host.now(); }
    MsgAnswer message(const QString &text, MsgIcon icon, MsgButtons buttons,
                      const QString &title) override;
    void setBusyCursor(bool busy) override { m_host.setBusyCursor(busy); }

private:
    void sending(const QString &program);

    Host &m_host;
    TransferRecord m_record;
    bool m_completed = false;
    bool m_declined = false; // the last message was a question answered "no"
    QString m_lastMessage;
    double m_sendingSince = -1;
};
