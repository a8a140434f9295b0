#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <optional>

struct CncLink;

// Transfers that the operator stopped after the control had begun to take
// the program. Such a control may still be in its receive mode: whatever the
// next operation says to it (the probe's "A" and "@", then "BYE") becomes
// part of the half program, and "BYE" closes it as if it were whole. The
// main window keeps one for the life of the program so that the next
// operation on the same device asks first. Two names of one device (a link
// in /dev/serial/by-id and its target) are one device.
class UnfinishedTransfers
{
public:
    struct Transfer {
        qint64 sent = 0;
        qint64 length = 0;
    };

    void remember(const QString &device, qint64 sent, qint64 length);
    std::optional<Transfer> find(const QString &device) const;
    void forget(const QString &device);

private:
    QHash<QString, Transfer> m_devices;
};

// "43,500": groups of three digits with commas whatever the locale, so that
// the operator reads the same figures on every machine.
QString GroupedNumber(qint64 value);

// What the operator reads when a transfer stops part way.
QString CancelledTransferText(qint64 sent, qint64 length);

// The question before the next operation on `device`.
QString UnfinishedTransferQuestion(const QString &device, qint64 sent, qint64 length);

// Before an operation on COM `com` says anything to the control: when a
// transfer on the same device was stopped part way, the operator is asked
// first. OK goes on and forgets the stopped transfer; Cancel gives false,
// and the operation ends with nothing sent. Sets the port's CommPort.
bool ConfirmControlReady(CncLink &link, int com);

// The operator stopped a transfer after the control had begun to take the
// program: says how far it got and remembers it for the port's device.
void ReportStoppedTransfer(CncLink &link);
