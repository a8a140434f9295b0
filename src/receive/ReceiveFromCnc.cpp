#include "receive/ReceiveFromCnc.h"

#include "host/Host.h"
#include "link/SerialPort.h"
#include "link/TempFiles.h"
#include "link/TransferStatus.h"
#include "link/UnfinishedTransfers.h"
#include "prepare/BlockWriter.h"
#include "receive/Capture.h"

#include <QFile>

#include <utility>

ReceiveDocument::~ReceiveDocument() = default;

namespace
{

// Received text waits in the receive buffer and the document takes it at
// most this often: the operator follows the data at a human pace, and each
// showing costs a repaint that reshapes the text (at 115200 baud, showing
// every 100 bytes cost a quarter of a core). The capture file takes every
// byte at once, and the document holds all of it at the end.
constexpr double ShowEverySeconds = 0.25;

const QString SilentText =
    QStringLiteral("The CNC controller stopped answering. What was received is in the document.");

// One upload: the capture file, the receive buffer and the document, and
// the end that every path of the operation goes through.
class Upload
{
public:
    Upload(CncLink &link, const ReceiveSettings &settings, ReceiveDocument &document)
        : m_link(link), m_settings(settings), m_document(document)
    {
    }
    ~Upload() { finish(); }

    void run();

private:
    void runText();
    void run32MP();
    bool openCapture();
    void capture(const QByteArray &text);
    // The receive buffer into the document, when it is time to (or `now`).
    void showReceived(bool now = false);
    void showStatus(const QString &protocol);
    Mp32::Wait AppendReceivedText(int count);
    QByteArray read(int count);
    // The capture file into the document, then gone.
    void LoadReceivedFile();
    // The port failed or the control fell silent: what arrived is kept.
    void abandon(const QString &text);
    void finish();

    CncLink &m_link;
    const ReceiveSettings &m_settings;
    ReceiveDocument &m_document;
    QFile m_capture;
    bool m_hasDocument = false;
    bool m_captured = false; // something of the data reached the capture file
    bool m_loaded = false;
    QByteArray ReceiveBuffer;
    double m_shownAt = -1; // when the document last took the buffer
};

bool Upload::openCapture()
{
    const QString path = m_link.temp.programFile();
    QString error;
    if (path.isEmpty()) {
        error = QStringLiteral("No folder for temporary files could be made.");
    } else {
        m_capture.setFileName(path);
        // Unbuffered, so that a full disk shows at the write that hit it
        // rather than vanishing in the flush at the end.
        if (!m_capture.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            error = QStringLiteral("%1: %2").arg(ShownName(path), m_capture.errorString());
    }
    if (error.isEmpty())
        return true;
    m_loaded = true; // nothing to load
    m_link.host.message(error, MsgIcon::Critical, MsgButtons::Ok);
    return false;
}

void Upload::capture(const QByteArray &text)
{
    if (!text.isEmpty())
        m_captured = true;
    if (!writeFully(m_capture, text))
        throw SerialError(
            QStringLiteral("%1: %2").arg(m_capture.fileName(), m_capture.errorString()));
}

void Upload::showReceived(bool now)
{
    if (ReceiveBuffer.isEmpty())
        return;
    const double at = m_link.host.now();
    if (!now && m_shownAt >= 0 && at - m_shownAt < ShowEverySeconds)
        return;
    m_shownAt = at;
    const QByteArray text = std::exchange(ReceiveBuffer, {});
    // Past the display limit the document shows the last DisplayKeep
    // characters of all that came, and never holds more than the limit.
    if (m_document.length() + text.size() > DisplayLimit) {
        const qsizetype fromText = qMin<qsizetype>(text.size(), DisplayKeep);
        m_document.keepLast(DisplayKeep - fromText);
        m_document.append(text.right(fromText));
    } else {
        m_document.append(text);
    }
}

void Upload::showStatus(const QString &protocol)
{
    TransferStatus &status = m_link.status;
    status.setProtocolLabel(protocol);
    status.setStatusLabel(QStringLiteral("Status: Receiving Data From CNC"));
    status.setEnabled(true);
    status.setProgressEnabled(false);
    status.TotalBytes = 0;
    status.FileLength = 1;
    status.show();
    m_link.host.yield();
}

Mp32::Wait Upload::AppendReceivedText(int count)
{
    return Mp32::WaitForInput(
        m_link, count, [this] { showReceived(); }, m_settings.silenceSeconds);
}

QByteArray Upload::read(int count)
{
    m_link.port.setInputLen(count);
    return count > 0 ? m_link.port.input() : QByteArray();
}

void Upload::LoadReceivedFile()
{
    if (m_loaded)
        return;
    m_loaded = true;
    m_capture.close();
    QString error;
    // Loading marks the document changed; an upload that brought nothing
    // leaves the new document as it was made, with nothing to save.
    if (m_hasDocument && m_captured && !m_document.loadFile(m_capture.fileName(), &error))
        m_link.host.message(error, MsgIcon::Critical, MsgButtons::Ok);
    QFile::remove(m_capture.fileName());
}

void Upload::abandon(const QString &text)
{
    m_link.status.hide();
    m_link.status.setEnabled(false);
    m_link.status.setProgressEnabled(true);
    m_link.transferState = 0;
    closeRegardless(m_link.port);
    LoadReceivedFile();
    m_link.host.message(text, MsgIcon::Critical, MsgButtons::Ok);
}

void Upload::finish()
{
    // A stop asked for in another way than Cancel (the main window
    // closing) must not leave a dead status window or a disabled bar.
    m_link.status.hide();
    m_link.status.setProgressEnabled(true);
    LoadReceivedFile();
    if (!m_capture.fileName().isEmpty())
        QFile::remove(m_capture.fileName());
}

void Upload::run()
{
    if (!openCapture())
        return;
    try {
        if (m_settings.RS422) {
            m_document.newDocument();
            m_hasDocument = true;
            m_link.port.setCommPort(m_settings.COM);
            run32MP();
        } else {
            runText();
        }
    } catch (const SerialError &e) {
        abandon(e.text());
    }
}

void Upload::runText()
{
    SerialPort &port = m_link.port;
    port.setCommPort(m_settings.COM);
    port.setSettings(m_settings.Baud + QStringLiteral(",e,7,1"));
    port.setPortOpen(true);
    FlushInput(m_link);

    if (!CheckCncLink(m_link)) {
        m_capture.close();
        QFile::remove(m_capture.fileName());
        m_loaded = true;
        CloseCncLink(m_link);
        return;
    }

    m_document.newDocument();
    m_hasDocument = true;
    showStatus(QStringLiteral("Protocol: XON/XOFF"));
    // Showing the status window yields; after a stop there the control is
    // not asked for anything.
    if (CheckTransferCanceled(m_link))
        return;

    port.output("PU," + QByteArray::number(m_settings.PUOption) + "\r\n");
    m_link.transferState = 1;
    port.setInputLen(1);

    Capture::Session session;
    QByteArray raw, text;
    for (;;) {
        while (!session.next(raw, text)) {
            const Mp32::Wait w = Mp32::WaitForInput(m_link, 1, {}, m_settings.silenceSeconds);
            if (w != Mp32::Wait::Ready) {
                // Nothing that arrived is lost, a chunk not yet complete included.
                if (session.rest(raw, text)) {
                    m_link.status.TotalBytes += qint32(raw.size());
                    capture(text);
                }
                if (w == Mp32::Wait::Silent)
                    abandon(SilentText);
                return;
            }
            port.setInputLen(0);
            session.feed(port.input());
        }
        m_link.status.TotalBytes += qint32(raw.size());
        if (session.finished())
            m_link.transferState = 0;
        ReceiveBuffer += text;
        showReceived(session.finished());
        capture(text);
        // A control that sends faster than the document takes it never
        // lets the wait above yield; the windows stay live all the same.
        m_link.host.yield();
        if (CheckTransferCanceled(m_link))
            return;
        if (session.finished())
            break;
    }

    m_link.status.hide();
    m_link.status.setEnabled(false);
    m_link.status.setProgressEnabled(true);
    if (!CloseCncLink(m_link))
        return;
    LoadReceivedFile();
    m_link.host.message(QStringLiteral("Transfer Complete"), MsgIcon::None, MsgButtons::Ok);
}

void Upload::run32MP()
{
    using Mp32::Wait;
    SerialPort &port = m_link.port;
    showStatus(QStringLiteral("Protocol: RS422 Special"));
    if (!Open32MPLink(m_link, m_settings.silenceSeconds))
        return;
    FlushInput(m_link);
    if (CheckTransferCanceled(m_link))
        return;

    auto await = [this](int count) {
        const Wait w = AppendReceivedText(count);
        if (w == Wait::Silent)
            abandon(SilentText);
        return w == Wait::Ready;
    };

    port.output(Mp32::uploadRequest(m_settings.PUOption));
    ReceiveBuffer.clear();
    if (!await(1))
        return;
    FlushInput(m_link);
    if (CheckTransferCanceled(m_link))
        return;
    port.output(QByteArray(1, Mp32::DC2));

    const QByteArray last("\x1b\x06", 2);
    QByteArray record;
    do {
        if (!await(1))
            return;
        const int n = quint8(read(1).at(0)) - 2;
        if (n < 0) {
            abandon(QStringLiteral("The CNC controller sent a record that cannot be read "
                                   "(length byte %1). What was received before it is in the "
                                   "document.")
                        .arg(n + 2));
            return;
        }
        if (!await(n))
            return;
        record = read(n);
        if (!await(1))
            return;
        const QByteArray check = read(1);
        port.output(check + Mp32::DC2);
        if (record != last) {
            const QByteArray line = record + "\r\n";
            ReceiveBuffer += line;
            m_link.status.TotalBytes += n + 2;
            capture(line);
        }
        if (CheckTransferCanceled(m_link))
            return;
    } while (record != last);

    // ESC ACK is the control's word that no record follows: every record is
    // in and answered. The EOT after it and the answer to the end request
    // only take the control out of the exchange, so a control that falls
    // silent there has lost nothing of the upload; it is not asked for more.
    Wait ended = AppendReceivedText(1);
    if (ended == Wait::Stopped)
        return;
    if (ended == Wait::Ready) {
        // Taken here, so that it cannot pass for the answer to the end request.
        read(1);
        port.output(QByteArray("\x04\x1b\x00R", 4));
        ended = AppendReceivedText(1);
        if (ended == Wait::Stopped)
            return;
        if (ended == Wait::Ready)
            FlushInput(m_link);
    }

    m_link.status.hide();
    m_link.status.setEnabled(false);
    m_link.status.setProgressEnabled(true);
    if (ended == Wait::Ready) {
        if (!CloseCncLink(m_link))
            return;
    } else {
        // Nothing more is said to a control that stopped answering: "BYE"
        // would only wait behind a line it no longer reads. A stop that came
        // in the wait's last yield still ends the upload as a stop.
        if (CheckTransferCanceled(m_link))
            return;
        m_link.transferState = 0;
        port.setPortOpen(false);
    }
    LoadReceivedFile();
    m_link.host.message(QStringLiteral("Transfer Complete"), MsgIcon::None, MsgButtons::Ok);
}

} // namespace

void ReceiveFromCnc(CncLink &link, const ReceiveSettings &settings, ReceiveDocument &document)
{
    if (!ConfirmControlReady(link, settings.COM))
        return;
    Upload upload(link, settings, document);
    upload.run();
}
