/*
 * Records one operation on the link by standing between the operation and its host. Every host
 * call is passed on to the real host, while the recorder notes the last message, whether the
 * transfer completed and whether a question was declined. watch hooks the link so that sending
 * hashes the program when sending starts, and finish combines all of this with the link's counters
 * into a finished TransferRecord.
 */
#include "log/TransferRecorder.h"

#include "link/CncLink.h"
#include "link/TransferStatus.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

TransferRecorder::TransferRecorder(Host &host, TransferRecord head)
    : m_host(host), m_record(std::move(head))
{
    m_record.start = QDateTime::currentDateTime();
    // The path is made absolute and cleaned, so the same file is always logged under the same
    // name.
    if (!m_record.program.isEmpty())
        m_record.program = QDir::cleanPath(QFileInfo(m_record.program).absoluteFilePath());
}

void TransferRecorder::watch(CncLink &link)
{
    link.sending = [this](const QString &program) { sending(program); };
    if (!m_record.program.isEmpty())
        link.programName = QFileInfo(m_record.program).fileName();
}

void TransferRecorder::sending(const QString &program)
{
    m_sendingSince = m_host.now();
    QFile file(program);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // If the file cannot be opened or read, size and sha256 keep their unknown values and are
    // written as null.
    if (file.open(QIODevice::ReadOnly) && hash.addData(&file)) {
        m_record.size = file.size();
        m_record.sha256 = QString::fromLatin1(hash.result().toHex());
    }
}

MsgAnswer TransferRecorder::message(const QString &text, MsgIcon icon, MsgButtons buttons,
                                    const QString &title)
{
    const MsgAnswer answer = m_host.message(text, icon, buttons, title);
    m_lastMessage = text;
    // Completion stays set once it is seen. m_declined reflects only the latest message, and a
    // message with only an Ok button clears it.
    m_completed = m_completed || text == QLatin1String("Transfer Complete");
    m_declined =
        buttons != MsgButtons::Ok && (answer == MsgAnswer::Cancel || answer == MsgAnswer::No);
    return answer;
}

TransferRecord TransferRecorder::finish(const CncLink &link)
{
    TransferRecord r = m_record;
    r.end = QDateTime::currentDateTime();
    r.bytes = qMax<qint64>(0, link.status.TotalBytes);
    r.message = m_lastMessage;
    // The checks run in this order, so a "Transfer Complete" message outranks a cancel flag set
    // afterwards.
    if (m_completed)
        r.result = QStringLiteral("complete");
    else if (link.stoppedByControl)
        r.result = QStringLiteral("cancelled_by_control");
    else if (link.status.TransferCanceled || m_declined)
        r.result = QStringLiteral("cancelled");
    else
        r.result = QStringLiteral("failed");
    // With no call to sending there is no rate. For example, 9600 bytes in 10 seconds since
    // sending began gives 960 characters per second.
    if (m_sendingSince >= 0) {
        const double seconds = m_host.now() - m_sendingSince;
        if (seconds > 0)
            r.rateCps = r.bytes / seconds;
        // Only a count handed to the port shows the control's holds.
        const LineFigures::Figures f = link.status.figures();
        if (f.seconds > 0 && link.status.seesHolds()) {
            r.xoffSeconds = f.xoffSeconds;
            r.xoffLongestSeconds = f.xoffLongestSeconds;
        }
    }
    return r;
}
