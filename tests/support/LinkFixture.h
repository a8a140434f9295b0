#pragma once

#include "link/CncLink.h"
#include "link/PortMap.h"
#include "link/SerialDevice.h"
#include "link/TempFiles.h"
#include "link/TransferStatus.h"
#include "link/UnfinishedTransfers.h"

#include "FakeHost.h"
#include "SimProcess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// A numbered program of `size` bytes, lines ending CR LF (the last one may
// be cut short).
QByteArray sampleProgram(int size);
// `text` with blanks up to a multiple of `block` bytes, as the control
// stores a stream sent in chunks of that size.
QByteArray paddedTo(const QByteArray &text, int block);
bool writeFile(const QString &path, const QByteArray &bytes);

// What an end-to-end link test stands on: a scripted host, the simulated
// control, a real serial device mapped to it as COM 2, the status window,
// the temporary files and the link context that joins them. A test class
// derives from it and calls setUpLink() in init() and tearDownLink() in
// cleanup(), so each test function starts from a fresh set.
//
//     QVERIFY(startSim({"--rate", "0"}));
//     SendToCnc(*m_link, settings, save);
//     verifyCleanedUp();
//     QVERIFY(m_sim->waitForLine("tape end:"));
//     QVERIFY(m_sim->stop());
//     QCOMPARE(m_sim->capture(), paddedTo(document, 100));
class LinkFixture
{
public:
    static constexpr int SimCom = 2;
    // What the operator hears when the control does not answer the probe.
    static inline const QString NoContact =
        QStringLiteral("Could not communicate with the CNC controller.");

    // Whether the link remembers a transfer stopped part way (m_unfinished),
    // so that the next operation on the same device asks about it.
    enum class Unfinished { Forgotten, Remembered };

protected:
    void setUpLink(Unfinished unfinished = Unfinished::Forgotten);
    // The port closes before the simulator stops, as when the operator
    // quits first; `afterPortCloses` takes down what stands between them.
    void tearDownLink(const std::function<void()> &afterPortCloses = {});

    // A new link context on `port` (the serial device, or a port standing
    // in front of it), as the main window makes one for each operation.
    void newLink(SerialPort &port);

    // Starts the simulator with `args` and maps COM 2 to its line; false
    // (with the reason on the log) when it did not start.
    bool startSim(const QStringList &args);

    // After any ending: nothing left behind, nothing running.
    void verifyCleanedUp();
    // The control never answered: one message, and it says so.
    void verifyNoContact();
    // The question before a 7-bit transfer was asked once, with OK and
    // Cancel, and began with `question`; with an empty `question`, never.
    // Every question had a scripted answer.
    void verifySevenBitQuestion(const QString &question);

    // Runs `operation` with `tick` called every `ms` meanwhile: an
    // operator's hand or an eye on the status window during a transfer.
    void whileRunning(const std::function<void()> &operation, const std::function<void()> &tick,
                      int ms = 5);
    // Runs `operation`; the first time the status has counted `bytes` (the
    // transfer is then surely under way) `act` runs, once. Returns the
    // count at that moment, or -1 when it never came.
    qint32 actOnceCounted(qint32 bytes, const std::function<void()> &act,
                          const std::function<void()> &operation);

    // How the operator stops a transfer: the status window's Cancel, or the
    // stop flag set directly, as the main window does when it closes.
    enum class Stop { CancelButton, StopFlag };
    // actOnceCounted() with the operator's stop as the act.
    qint32 stopOnceCounted(qint32 bytes, Stop stop, const std::function<void()> &operation);
    // After a stop `countedAtStop` bytes into a program of `length`: the
    // count went no further, the operator hears how far it got, and the
    // port remembers it.
    void verifyStoppedAt(qint32 countedAtStop, qint64 length);

    std::unique_ptr<FakeHost> m_host;
    std::unique_ptr<SimProcess> m_sim;
    PortMap m_map;
    std::unique_ptr<TransferStatus> m_status;
    std::unique_ptr<TempFiles> m_temp;
    std::unique_ptr<SerialDevice> m_port;
    qint16 m_state = 0;
    UnfinishedTransfers m_unfinished;
    std::unique_ptr<CncLink> m_link;

private:
    bool m_remember = false;
};
