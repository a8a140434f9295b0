#include "LinkFixture.h"
#include "PtyControl.h"
#include "TestTables.h"

#include <QtTest>

#include <memory>

namespace
{
const char XON = 17;
const char XOFF = 19;
} // namespace

// The link primitives over a real serial device, against a control played
// by the test on a pseudo-terminal.
class tst_CncLink : public QObject, private LinkFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void probe_data();
    void probe();
    void probeDropsChatterUntilAQuietPause();
    void flushInputEndsOnAnEndlessChatter();
    void closeSaysByeAndWaitsOnlyForUnreadInput_data();
    void closeSaysByeAndWaitsOnlyForUnreadInput();
    void cancellationDiscardsQueuedOutput();
    void stopWhileByeWaitsBehindXoff();
    void waitOutBufferSeesCancelBeforeAnEmptyQueue();
    void waitOutBufferReturnsOnceTheQueueDrains();
    void showTransferStatusExpectsTheProgramFile_data();
    void showTransferStatusExpectsTheProgramFile();
    void tempFilesArePrivateAndGoAway();
    void foldersOfKilledProgramsAreRemoved();

private:
    template <typename F> bool pump(F until, int ms = 3000);
    void openPort(const QString &settings = QStringLiteral("9600,e,7,1"));

    // The control is played here, on COM 1, in place of the simulator.
    std::unique_ptr<PtyControl> m_control;
};

void tst_CncLink::init()
{
    setUpLink();
    m_control = std::make_unique<PtyControl>();
    QVERIFY(m_control->attach(m_map, 1));
}

void tst_CncLink::cleanup()
{
    // The port closes first: the control's side going first would be a
    // hang-up the test did not ask for.
    tearDownLink();
    m_control.reset();
}

template <typename F> bool tst_CncLink::pump(F until, int ms)
{
    return m_host->waitFor(until, ms);
}

void tst_CncLink::openPort(const QString &settings)
{
    m_port->setCommPort(1);
    m_port->setSettings(settings);
    m_port->setHandshaking(1);
    m_port->setPortOpen(true);
}

void tst_CncLink::probe_data()
{
    addColumns<QByteArray, bool, bool>({"reply", "silent", "answered"});

    QTest::newRow("echo") << QByteArray("A") << false << true;
    QTest::newRow("lower-case a") << QByteArray("a") << false << false;
    QTest::newRow("AA") << QByteArray("AA") << false << false;
    QTest::newRow("A followed by CR") << QByteArray("A\r") << false << false;
    QTest::newRow("silent line") << QByteArray() << true << false;
}

void tst_CncLink::probe()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, silent);
    QFETCH(bool, answered);

    bool replied = false;
    m_control->onBytes = [&](const QByteArray &got) {
        if (!replied && got.contains('A') && !silent) {
            replied = true;
            m_control->write(reply);
        }
    };
    openPort();
    m_status->show();

    const double start = m_host->now();
    QCOMPARE(CheckCncLink(*m_link), answered);
    const double took = m_host->now() - start;

    // "@" CR clears the control's command line, whatever it answered.
    QVERIFY(pump([&] { return m_control->received().size() >= 3; }));
    QCOMPARE(m_control->received(), QByteArray("A@\r"));
    QCOMPARE(m_port->inBufferCount(), 0);
    if (silent)
        QVERIFY2(took >= 1.3, "a silent line is given one second, then a quiet pause");

    if (answered) {
        QVERIFY(m_host->messages.isEmpty());
        QVERIFY(m_status->isVisible());
    } else {
        QCOMPARE(m_host->messages.size(), 1);
        QCOMPARE(m_host->messages[0].text, NoContact);
        QCOMPARE(m_host->messages[0].icon, MsgIcon::Critical);
        QCOMPARE(m_host->messages[0].buttons, MsgButtons::Ok);
        QCOMPARE(m_host->messages[0].title, QStringLiteral("NCOrvex"));
        QVERIFY(!m_status->isVisible());
        QVERIFY(!m_status->isEnabled());
    }
    QVERIFY(m_port->portOpen());
}

void tst_CncLink::probeDropsChatterUntilAQuietPause()
{
    // The control echoes, then keeps talking for a while, a byte every 0.1 s.
    QTimer chatter;
    int left = 8;
    double lastByte = 0;
    chatter.setInterval(100);
    connect(&chatter, &QTimer::timeout, this, [&] {
        if (left-- <= 0)
            return chatter.stop();
        m_control->write("x");
        lastByte = m_host->now();
    });
    m_control->onBytes = [&](const QByteArray &got) {
        if (got.contains('A') && !chatter.isActive() && left > 0) {
            m_control->write("A");
            chatter.start();
        }
    };
    openPort();

    QVERIFY(CheckCncLink(*m_link));
    chatter.stop();
    // It kept discarding while the bytes came (a late timer may end the
    // chatter early, which is a quiet pause too) and returned only after
    // a quiet pause.
    QVERIFY(left < 7);
    QVERIFY(m_host->now() - lastByte >= 0.3);
    QCOMPARE(m_port->inBufferCount(), 0);
}

void tst_CncLink::flushInputEndsOnAnEndlessChatter()
{
    // A byte at every turn of the event loop: the input is never found
    // empty. The flush still ends, after its limit, and at once when a stop
    // was asked for, the stop's own clean-up included.
    QTimer chatter;
    chatter.setInterval(0);
    connect(&chatter, &QTimer::timeout, this, [&] { m_control->write("x"); });
    openPort();
    chatter.start();
    QVERIFY(pump([&] { return m_port->inBufferCount() > 0; }));

    double start = m_host->now();
    FlushInput(*m_link);
    const double flushed = m_host->now() - start;
    QVERIFY2(flushed >= 1 && flushed < 5, qPrintable(QString::number(flushed)));

    m_status->cancel();
    start = m_host->now();
    FlushInput(*m_link);
    QVERIFY(CheckTransferCanceled(*m_link));
    chatter.stop();
    QVERIFY2(m_host->now() - start < 1, qPrintable(QString::number(m_host->now() - start)));
    QVERIFY(!m_port->portOpen());
}

void tst_CncLink::closeSaysByeAndWaitsOnlyForUnreadInput_data()
{
    twoWays("unreadInput", "nothing received", "unread input");
}

void tst_CncLink::closeSaysByeAndWaitsOnlyForUnreadInput()
{
    QFETCH(bool, unreadInput);

    openPort();
    if (unreadInput) {
        m_control->write("zz");
        QVERIFY(pump([&] { return m_port->inBufferCount() == 2; }));
    }
    m_state = 2;

    const double start = m_host->now();
    CloseCncLink(*m_link);
    const double took = m_host->now() - start;

    if (unreadInput)
        QVERIFY(took >= 1.0);
    else
        QVERIFY2(took < 0.9, "nothing to wait for, yet it waited");
    QCOMPARE(m_state, qint16(0));
    QVERIFY(!m_port->portOpen());
    QVERIFY(pump([&] { return m_control->received().size() >= 5; }));
    QCOMPARE(m_control->received(), QByteArray("BYE\r\n"));
}

void tst_CncLink::cancellationDiscardsQueuedOutput()
{
    openPort();
    m_control->write(QByteArray(1, XOFF) + "q");
    QVERIFY(pump([&] { return m_port->inBufferCount() == 1; }));
    m_port->output(QByteArray(500, 'x'));
    QCOMPARE(m_port->outBufferCount(), 500);
    m_state = 2;

    QVERIFY(!CheckTransferCanceled(*m_link));
    QVERIFY(m_port->portOpen());

    m_status->TransferCanceled = true;
    QVERIFY(CheckTransferCanceled(*m_link));
    QCOMPARE(m_state, qint16(0));
    QVERIFY(!m_port->portOpen());
    // The stop holds for the rest of the operation; later polls find the
    // port closed and leave it so. Only a new operation forgets it.
    QVERIFY(CheckTransferCanceled(*m_link));
    QVERIFY(!m_port->portOpen());
    QVERIFY(!CloseCncLink(*m_link));
    CncLink next{*m_port, *m_host, *m_status, m_state, *m_temp};
    QVERIFY(!CheckTransferCanceled(next));

    // Nothing further reaches the control, not even what was queued.
    m_control->write(QByteArray(1, XON));
    QVERIFY(!pump([&] { return !m_control->received().isEmpty(); }, 300));
    QVERIFY(m_host->messages.isEmpty());
}

void tst_CncLink::stopWhileByeWaitsBehindXoff()
{
    openPort();
    m_control->write(QByteArray(1, XOFF) + "q");
    QVERIFY(pump([&] { return m_port->inBufferCount() == 1; }));
    m_port->input();
    m_state = 2;
    // The operator closes while "BYE" is held back by the control.
    QTimer::singleShot(300, this, [&] {
        QVERIFY(m_port->outBufferCount() > 0);
        m_status->cancel();
    });

    QVERIFY(!CloseCncLink(*m_link));
    QCOMPARE(m_state, qint16(0));
    QVERIFY(!m_port->portOpen());
    // What was queued is dropped: "BYE" never reaches the control.
    m_control->write(QByteArray(1, XON));
    QVERIFY(!pump([&] { return !m_control->received().isEmpty(); }, 300));
    QVERIFY(m_host->messages.isEmpty());
}

void tst_CncLink::waitOutBufferSeesCancelBeforeAnEmptyQueue()
{
    openPort();
    m_state = 4;
    m_status->TransferCanceled = true;
    QVERIFY(!WaitOutBuffer(*m_link, 900));
    QCOMPARE(m_state, qint16(0));
    QVERIFY(!m_port->portOpen());
}

void tst_CncLink::waitOutBufferReturnsOnceTheQueueDrains()
{
    openPort();
    m_control->write(QByteArray(1, XOFF) + "q");
    QVERIFY(pump([&] { return m_port->inBufferCount() == 1; }));
    m_port->output(QByteArray(950, 'x'));
    QTimer::singleShot(200, this, [&] { m_control->write(QByteArray(1, XON)); });

    QVERIFY(WaitOutBuffer(*m_link, 900));
    QVERIFY(m_port->outBufferCount() < 900);
    QVERIFY(m_port->portOpen());
}

void tst_CncLink::showTransferStatusExpectsTheProgramFile_data()
{
    addColumns<qint64, int, bool, int, qint32>(
        {"fileSize", "state", "runMoreThanOnce", "loops", "expected"});

    QTest::newRow("send") << qint64(1234) << 2 << false << 1 << 1234;
    QTest::newRow("DNC starting, run three times") << qint64(1234) << 5 << true << 3 << 3702;
    QTest::newRow("DNC starting, run once") << qint64(1234) << 5 << false << 3 << 1234;
    QTest::newRow("loops counted only while starting") << qint64(1234) << 4 << true << 3 << 1234;
    QTest::newRow("loop count zero") << qint64(1234) << 5 << true << 0 << 0;
    QTest::newRow("beyond 32 bits stays the largest count")
        << qint64(3000000) << 5 << true << 1000 << 2147483647;
}

void tst_CncLink::showTransferStatusExpectsTheProgramFile()
{
    QFETCH(qint64, fileSize);
    QFETCH(int, state);
    QFETCH(bool, runMoreThanOnce);
    QFETCH(int, loops);
    QFETCH(qint32, expected);

    QFile file(m_temp->programFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(fileSize));
    file.close();
    m_state = qint16(state);
    m_status->TotalBytes = 777;
    m_status->setEnabled(false);

    ShowTransferStatus(*m_link, runMoreThanOnce, loops);
    QCOMPARE(m_status->TotalBytes, 0);
    QCOMPARE(m_status->FileLength, expected);
    QVERIFY(m_status->isVisible());
    QVERIFY(m_status->isEnabled());
}

void tst_CncLink::tempFilesArePrivateAndGoAway()
{
    QString folder;
    {
        TempFiles first(QStringLiteral("NCOrvex"));
        TempFiles second(QStringLiteral("NCOrvex"));
        QVERIFY(first.isValid());
        folder = first.folder();
        QCOMPARE(QFileInfo(first.programFile()).fileName(), QStringLiteral("NCOrvex.TMP"));
        QCOMPARE(QFileInfo(first.rewriteFile()).fileName(), QStringLiteral("NCOrvex.TRM"));
        QCOMPARE(QFileInfo(first.extractFile()).fileName(), QStringLiteral("NCOrvex.TP1"));
        // Two programs running at once never share their files.
        QVERIFY(first.folder() != second.folder());

        for (const QString &path :
             {first.programFile(), first.rewriteFile(), first.extractFile()}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        first.removeAll();
        QVERIFY(!QFile::exists(first.programFile()));
        QVERIFY(!QFile::exists(first.rewriteFile()));
        QVERIFY(!QFile::exists(first.extractFile()));
        QFile left(first.programFile());
        QVERIFY(left.open(QIODevice::WriteOnly));
    }
    QVERIFY(!QFileInfo::exists(folder));

    // Without a name the running program's own base name is used.
    TempFiles own;
    QCOMPARE(QFileInfo(own.programFile()).fileName(), QStringLiteral("tst_cnclink.TMP"));
}

// A program killed with kill -9 mid-transfer leaves its folder with a full
// copy of the program; the next start removes it, and only it.
void tst_CncLink::foldersOfKilledProgramsAreRemoved()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(root.path()));
    const auto restore = qScopeGuard([&] {
        if (oldTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTemp);
    });

    // A process that has ended: its number names no running process now.
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    QVERIFY(ended.waitForStarted());
    const QString endedPid = QString::number(ended.processId());
    QVERIFY(ended.waitForFinished());

    auto makeFolder = [&](const QString &name) {
        QVERIFY(QDir(root.path()).mkdir(name));
        QFile copy(root.filePath(name + QStringLiteral("/NCOrvex.TMP")));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write("%\r\nO1000 (A WHOLE PROGRAM)\r\n");
    };
    const QString abandoned = QStringLiteral("ncorvex-%1-a1B2c3").arg(endedPid);
    const QString ownRunning =
        QStringLiteral("ncorvex-%1-d4E5f6").arg(QCoreApplication::applicationPid());
    const QString otherName = QStringLiteral("ncorvex-notes");
    makeFolder(abandoned);
    makeFolder(ownRunning);
    makeFolder(otherName);
    // A link under a matching name is not followed into what it points at.
    makeFolder(QStringLiteral("elsewhere"));
    const QString link = QStringLiteral("ncorvex-%1-g7H8i9").arg(endedPid);
    QVERIFY(QFile::link(root.filePath(QStringLiteral("elsewhere")), root.filePath(link)));
    TempFiles live(QStringLiteral("NCOrvex"));
    QVERIFY(live.folder().startsWith(root.path()));

    QCOMPARE(TempFiles::removeAbandoned(), 1);
    QVERIFY(!QFileInfo::exists(root.filePath(abandoned)));
    for (const QString &kept : {ownRunning, otherName, link, QStringLiteral("elsewhere")})
        QVERIFY2(QFileInfo::exists(root.filePath(kept)), qPrintable(kept));
    QVERIFY(QFileInfo::exists(root.filePath(QStringLiteral("elsewhere/NCOrvex.TMP"))));
    QVERIFY(QFileInfo::exists(live.folder()));
}

QTEST_GUILESS_MAIN(tst_CncLink)
#include "tst_cnclink.moc"
