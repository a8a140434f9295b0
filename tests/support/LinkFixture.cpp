/*
 * Shared pieces for the end-to-end link tests. It builds sample programs and padded copies, and it
 * creates and tears down the host, simulator, serial device, status and link in dependency order.
 * It also drives an operation while a timer watches the transfer count and acts once at a
 * threshold, and it checks what the host was told afterwards.
 */
#include "LinkFixture.h"

#include "link/SevenBitCheck.h"

#include <QFile>
#include <QTimer>
#include <QtTest>

QByteArray sampleProgram(int size)
{
    QByteArray out;
    for (int line = 1; out.size() < size; ++line)
        out += "N" + QByteArray::number(line) + " G01 X" + QByteArray::number(line % 97) + "\r\n";
    return out.left(size);
}

QByteArray paddedTo(const QByteArray &text, int block)
{
    QByteArray out = text;
    // For text of 250 bytes and a block of 100, the remainder is 50, so 50 blanks are added to
    // make 300. An exact multiple, including empty text, is left unchanged.
    if (out.size() % block)
        out.append(block - out.size() % block, ' ');
    return out;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // The result is false when the open fails or the write comes up short.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

void LinkFixture::setUpLink(Unfinished unfinished)
{
    // The host is created first and its constructor installs it as the host. The status clock
    // reads the host's now(), so the idle speed-up also reaches the status.
    m_host = std::make_unique<FakeHost>();
    m_sim = std::make_unique<SimProcess>();
    m_port = std::make_unique<SerialDevice>(&m_map);
    // Port activity wakes the host's yield, and the host treats a yield woken early as a busy line
    // that keeps real time.
    m_host->watch(m_port.get(), SIGNAL(activity()));
    m_status = std::make_unique<TransferStatus>([this] { return m_host->now(); });
    m_temp = std::make_unique<TempFiles>(QStringLiteral("NCOrvex"));
    m_state = 0;
    m_unfinished = UnfinishedTransfers();
    m_remember = unfinished == Unfinished::Remembered;
    newLink(*m_port);
}

void LinkFixture::newLink(SerialPort &port)
{
    m_link = std::make_unique<CncLink>(port, *m_host, *m_status, m_state, *m_temp);
    // Stopped transfers are recorded only when the test asked for Remembered.
    if (m_remember)
        m_link->unfinished = &m_unfinished;
}

void LinkFixture::tearDownLink(const std::function<void()> &afterPortCloses)
{
    // The link holds references to the port, status and host, so it goes first. The port closes
    // before the simulator stops, and the host goes last because the status clock reads it.
    m_link.reset();
    m_port.reset();
    if (afterPortCloses)
        afterPortCloses();
    if (m_sim && m_sim->isRunning())
        m_sim->stop();
    m_sim.reset();
    m_temp.reset();
    m_status.reset();
    m_host.reset();
}

bool LinkFixture::startSim(const QStringList &args)
{
    if (!m_sim->start(args)) {
        qWarning() << m_sim->errorString();
        return false;
    }
    // The simulator's port path is mapped to COM 2 only after it has started.
    m_map.setDevice(SimCom, m_sim->portPath());
    return true;
}

void LinkFixture::verifyCleanedUp()
{
    QCOMPARE(m_state, qint16(0));
    QVERIFY(!m_link->port.portOpen());
    QVERIFY(!m_status->isVisible());
    QVERIFY(!QFile::exists(m_temp->programFile()));
}

void LinkFixture::verifyNoContact()
{
    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages[0].text, NoContact);
    QCOMPARE(m_host->messages[0].icon, MsgIcon::Critical);
}

void LinkFixture::verifySevenBitQuestion(const QString &question)
{
    QStringList asked;
    for (const FakeHost::Message &m : m_host->messages)
        if (SevenBit::isQuestion(m.text)) {
            asked << m.text;
            QCOMPARE(m.buttons, MsgButtons::OkCancel);
        }
    if (question.isEmpty()) {
        QVERIFY2(asked.isEmpty(), qPrintable(asked.join('|')));
    } else {
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].startsWith(question), qPrintable(asked[0]));
    }
    QCOMPARE(m_host->unscripted, 0);
}

void LinkFixture::whileRunning(const std::function<void()> &operation,
                               const std::function<void()> &tick, int ms)
{
    QTimer timer;
    timer.setInterval(ms);
    // The tick fires only while the event loop runs, which is inside the yields the operation
    // makes while it waits on the line.
    QObject::connect(&timer, &QTimer::timeout, &timer, tick);
    timer.start();
    operation();
    timer.stop();
}

qint32 LinkFixture::actOnceCounted(qint32 bytes, const std::function<void()> &act,
                                   const std::function<void()> &operation)
{
    qint32 countedAt = -1;
    whileRunning(operation, [&] {
        // The countedAt guard makes act run only once. The count is read at the tick, so it may be
        // past the threshold: with bytes at 1000, a tick that sees 1280 records 1280.
        if (countedAt < 0 && m_status->TotalBytes >= bytes) {
            countedAt = m_status->TotalBytes;
            act();
        }
    });
    return countedAt;
}

qint32 LinkFixture::stopOnceCounted(qint32 bytes, Stop stop, const std::function<void()> &operation)
{
    return actOnceCounted(
        bytes,
        [&] {
            if (stop == Stop::CancelButton)
                m_status->cancel();
            else
                m_status->TransferCanceled = true;
        },
        operation);
}

void LinkFixture::verifyStoppedAt(qint32 countedAtStop, qint64 length)
{
    // A count of -1 would mean the threshold was never reached, so it fails here before the other
    // checks.
    QVERIFY(countedAtStop > 0);
    QCOMPARE(m_status->TotalBytes, countedAtStop);
    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages[0].text, CancelledTransferText(countedAtStop, length));
    QCOMPARE(m_host->messages[0].icon, MsgIcon::Exclamation);
    // The remembered transfer is looked up by the simulator's port path, the same path mapped to
    // COM 2.
    const auto unfinished = m_unfinished.find(m_sim->portPath());
    QVERIFY(unfinished);
    QCOMPARE(unfinished->sent, qint64(countedAtStop));
    QCOMPARE(unfinished->length, length);
}
