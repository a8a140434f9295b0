// "From CNC" in 32 MP mode against a control that answers with any bytes in
// any pieces: synchronisation, the request, the records and their check
// bytes. Whatever comes, the upload ends with the port closed, TransferState
// 0, no capture file left and no use of the port once it is closed.

#include "FuzzSupport.h"
#include "link/CncLink.h"
#include "link/TempFiles.h"
#include "link/TransferStatus.h"
#include "receive/ReceiveFromCnc.h"

#include <QFile>

namespace
{
class Document : public ReceiveDocument
{
public:
    void newDocument() override { text.clear(); }
    qsizetype length() const override { return text.size(); }
    void append(const QByteArray &more) override { text += more; }
    void keepLast(qsizetype count) override { text = text.right(count); }
    bool loadFile(const QString &path, QString *error) override
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = f.errorString();
            return false;
        }
        text = f.readAll();
        return true;
    }
    QByteArray text;
};
} // namespace

int fuzzOne(const uint8_t *data, size_t size)
{
    Fuzz::ensureApplication();
    Fuzz::Input in(data, size);
    Fuzz::ScriptPort port(in);
    Fuzz::JumpHost host;
    Host::install(&host);
    static TempFiles temp(QStringLiteral("FUZZ"));
    TransferStatus status([&host] { return host.now(); });
    // The synchronisation waits for the control's DLE as long as it takes;
    // only the operator ends that wait. Once the input is used up, the
    // operator gives the silent line a minute and presses Cancel.
    double silentSince = -1;
    bool operatorStopped = false;
    host.onYield = [&] {
        port.release();
        if (!port.silent()) {
            silentSince = -1;
        } else if (silentSince < 0) {
            silentSince = host.now();
        } else if (!operatorStopped && host.now() - silentSince > 60) {
            operatorStopped = true;
            status.cancel();
        }
    };
    qint16 transferState = 0;
    CncLink link(port, host, status, transferState, temp);

    ReceiveSettings settings;
    settings.RS422 = true;
    settings.PUOption = qint16(1 + in.byte() % 5);
    // A silent control is given up after a few jumps of the clock.
    settings.silenceSeconds = 2;
    Document document;
    ReceiveFromCnc(link, settings, document);

    FUZZ_CHECK(!port.portOpen());
    FUZZ_CHECK(transferState == 0);
    FUZZ_CHECK(port.closedOrOpenMisuse == 0);
    FUZZ_CHECK(host.messages >= 1 || operatorStopped);
    FUZZ_CHECK(!QFile::exists(temp.programFile()));
    return 0;
}
