#pragma once

#include "link/CncLink.h"
#include "link/Mp32.h"

#include <QByteArray>
#include <QString>

// The document an upload fills. The program answers with the active
// document window; tests with a plain buffer.
class ReceiveDocument
{
public:
    virtual ~ReceiveDocument();
    // A new, empty document that becomes the active one.
    virtual void newDocument() = 0;
    // Characters in the active document.
    virtual qsizetype length() const = 0;
    // Caret to the end of the active document, the text inserted there.
    virtual void append(const QByteArray &text) = 0;
    // The display limit: the text control hidden, its text cut to its last
    // `count` characters, shown again, the caret at the end.
    virtual void keepLast(qsizetype count) = 0;
    // Replaces the whole content of the active document by the file's
    // bytes. False with a reason when the file cannot be read.
    virtual bool loadFile(const QString &path, QString *error) = 0;
};

// The settings in force when an upload starts.
struct ReceiveSettings {
    int COM = 1;
    QString Baud = QStringLiteral("9600");
    bool RS422 = false;
    // frmUpload's PUOption, 1 to 5.
    qint16 PUOption = 1;
    // How long a control may send nothing in the middle of the exchange.
    double silenceSeconds = Mp32::SilenceSeconds;
};

// The display limit: past DisplayLimit characters the document is cut back
// to its last DisplayKeep; the capture file keeps everything.
constexpr qsizetype DisplayLimit = 50000;
constexpr qsizetype DisplayKeep = 25000;

// "From CNC": asks the control for the chosen data ("PU," n, or the 32 MP
// request), shows it in a new document as it comes and keeps all of it in
// the capture file, which the document holds at the end. On every path
// the capture file is deleted, the status window hidden and its progress
// bar enabled again, the port closed and TransferState 0; a Cancel, a
// control that stops answering or a failing port leave what arrived in the
// document, and one that brought nothing leaves the new document unchanged.
// In 32 MP mode the upload is complete once the last record (ESC ACK) came,
// whether or not the control then answers the end request. After a
// transfer on the same device that was stopped part way, the operator is
// asked first (ConfirmControlReady).
void ReceiveFromCnc(CncLink &link, const ReceiveSettings &settings, ReceiveDocument &document);
