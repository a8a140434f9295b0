// The main window closed while a transfer with the simulated control runs:
// every operation, in every phase in which it waits on the control.
#include "MainWindowFixture.h"
#include "TestTables.h"
#include "link/SerialPort.h"
#include "options/frmOptions.h"
#include "prepare/frmDNC.h"
#include "shell/DocumentText.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

namespace
{

enum Op { ToCnc, DncXon, DncXmodem, FromCnc, Mp32Send, Mp32Upload, Mp32Dnc };

bool sends(Op op)
{
    return op != FromCnc && op != Mp32Upload;
}

bool isDnc(Op op)
{
    return op == DncXon || op == DncXmodem || op == Mp32Dnc;
}

bool isMp32(Op op)
{
    return op == Mp32Send || op == Mp32Upload || op == Mp32Dnc;
}

QByteArray padded(const QByteArray &data, int chunk)
{
    return data + QByteArray((data.size() + chunk - 1) / chunk * chunk - data.size(), ' ');
}

} // namespace

class tst_CloseDuring : public QObject
{
    Q_OBJECT
private slots:
    void closingDuringTransferAsksAndCancels_data();
    void closingDuringTransferAsksAndCancels();
};

void tst_CloseDuring::closingDuringTransferAsksAndCancels_data()
{
    // savePrompts counts the documents that ask to be saved on the way out:
    // the one sent, or the one an upload filled; an upload stopped before
    // anything came leaves its new document unchanged.
    addColumns<int, QString, int, QStringList, int>(
        {"op", "phase", "size", "simArgs", "savePrompts"});

    // Phases: "probe" the RS-232 probe, or the 32 MP synchronisation with a
    // control that never answers; "shows" the status window's first
    // showing, which yields before the exchange proper (the data of To CNC,
    // the upload command, the opening of the port for DNC and 32 MP);
    // "start" the pause after DNC's start command; "data"; "drain" every
    // chunk handed to the port, the run waits for the last to leave (", line
    // full": behind a control that stopped reading); "closing" the status
    // window has just hidden for the closing exchange; "stalled" the control
    // stopped reading and the run waits on it, its queue full or for an
    // answer.
    const QStringList slow{"--rate", "300"};
    const QStringList fast{"--rate", "0"};
    const QStringList hangs{"--rate", "0", "--stop-reading-after", "3000"};
    const QStringList mp32{"--rs422"};
    const QStringList mp32Silent{"--rs422", "--silent"};
    const QStringList mp32Hangs{"--rs422", "--stop-reading-after", "3000"};
    // Takes in nothing, so that any byte that reaches the line shows at the
    // end: where the window shows before the port opens, none may.
    const QStringList deaf{"--stop-reading-after", "0"};
    // Reads the probe and the command ("A", "@" CR, "TA,1" or "DNC,0,0,0"
    // CR LF), then nothing: a short program is all queued and waits to
    // leave.
    auto heldAfter = [](int bytes) {
        return QStringList{"--rate", "0", "--stop-reading-after", QString::number(bytes)};
    };

    struct Row {
        Op op;
        const char *name;
        const char *phase;
        int size;
        QStringList args;
        int savePrompts;
    };
    // TransferState is still 0 during the probe and the status window has
    // not shown yet, which once let its first showing wipe out the stop.
    const QList<Row> rows{
        {ToCnc, "to cnc", "probe", 20000, {"--rate", "2000"}, 1},
        {ToCnc, "to cnc", "shows", 20000, slow, 1},
        {ToCnc, "to cnc", "data", 200000, slow, 1},
        {ToCnc, "to cnc", "drain", 3000, slow, 1},
        {ToCnc, "to cnc", "drain, line full", 700, heldAfter(9), 1},
        {ToCnc, "to cnc", "closing", 3000, fast, 1},
        {ToCnc, "to cnc", "stalled", 60000, hangs, 1},
        {DncXon, "dnc xon/xoff", "probe", 20000, {"--rate", "2000"}, 1},
        {DncXon, "dnc xon/xoff", "shows", 20000, deaf, 1},
        {DncXon, "dnc xon/xoff", "start", 20000, slow, 1},
        {DncXon, "dnc xon/xoff", "data", 200000, slow, 1},
        {DncXon, "dnc xon/xoff", "drain", 3000, slow, 1},
        {DncXon, "dnc xon/xoff", "drain, line full", 700, heldAfter(14), 1},
        {DncXon, "dnc xon/xoff", "stalled", 60000, hangs, 1},
        {DncXmodem, "dnc xmodem", "probe", 20000, {"--rate", "2000"}, 1},
        {DncXmodem, "dnc xmodem", "start", 20000, slow, 1},
        {DncXmodem, "dnc xmodem", "data", 200000, slow, 1},
        {DncXmodem, "dnc xmodem", "stalled", 20000, hangs, 1},
        {FromCnc, "from cnc", "probe", 0, {"--rate", "2000"}, 0},
        {FromCnc, "from cnc", "shows", 0, slow, 0},
        {FromCnc, "from cnc", "data", 0, slow, 1},
        {FromCnc, "from cnc", "closing", 0, fast, 1},
        {Mp32Send, "32 mp send", "probe", 20000, mp32Silent, 1},
        {Mp32Send, "32 mp send", "shows", 20000, mp32 + deaf, 1},
        {Mp32Send, "32 mp send", "data", 20000, mp32, 1},
        {Mp32Send, "32 mp send", "closing", 3000, mp32, 1},
        {Mp32Send, "32 mp send", "stalled", 20000, mp32Hangs, 1},
        {Mp32Upload, "32 mp from cnc", "probe", 0, mp32Silent, 0},
        {Mp32Upload, "32 mp from cnc", "shows", 0, mp32 + deaf, 0},
        {Mp32Upload, "32 mp from cnc", "data", 0, mp32, 1},
        {Mp32Upload, "32 mp from cnc", "closing", 0, mp32, 1},
        {Mp32Dnc, "32 mp dnc", "probe", 20000, mp32Silent, 1},
        {Mp32Dnc, "32 mp dnc", "shows", 20000, mp32 + deaf, 1},
        {Mp32Dnc, "32 mp dnc", "start", 20000, mp32 + slow, 1},
        {Mp32Dnc, "32 mp dnc", "data", 200000, mp32 + slow, 1},
    };
    for (const Row &r : rows)
        QTest::addRow("%s, %s", r.name, r.phase)
            << int(r.op) << QString::fromLatin1(r.phase) << r.size << r.args << r.savePrompts;
}

void tst_CloseDuring::closingDuringTransferAsksAndCancels()
{
    QFETCH(int, op);
    QFETCH(QString, phase);
    QFETCH(int, size);
    QFETCH(QStringList, simArgs);
    QFETCH(int, savePrompts);
    const Op operation = Op(op);
    MainWindowFixture fx;
    // A row stopped in one of the program's timed waits (the probe, the
    // pause after DNC's start command) keeps the wall clock; the others
    // hurry through those waits on their way to their phase.
    if (phase != QLatin1String("probe") && phase != QLatin1String("start"))
        fx.host.setIdleSpeedUp(10);
    const bool lineFull = phase.endsWith(QLatin1String("line full"));
    if (lineFull)
        phase = phase.section(QLatin1Char(','), 0, 0);

    // What the control punches: more than a slow line moves while the test
    // looks on.
    QByteArray punched;
    for (int i = 1; punched.size() < 6000; ++i)
        punched += "T" + QByteArray::number(i) + " D" + QByteArray::number(i % 90) + ".000\n";
    QVERIFY(!fx.writeFile("1.txt", punched).isEmpty());
    QVERIFY2(fx.startControl(simArgs + QStringList{"--punch-dir", fx.dir.path()}),
             qPrintable(fx.sim.errorString()));
    auto main = fx.makeMain();
    frmOptions *options = main->options();
    options->RS422->setChecked(isMp32(operation));
    options->chkBuildNC->setChecked(true); // the program as it stands, framed
    frmDNC *dnc = main->dncDialog();
    dnc->DNCProtocol = operation == DncXon ? 0 : 1;
    dnc->DNCOption = 0;
    dnc->DNCErrorCheck = 1;
    dnc->DNCStartingBlock = false;
    const QByteArray program = numberedProgram(size);
    if (sends(operation))
        main->NewDocument()->rtfText->setContent(program);
    fx.host.answer(MsgAnswer::Yes); // cancel the transfer and close
    for (int i = 0; i < 3; ++i)
        fx.host.answer(MsgAnswer::No); // do not save a document

    const TransferStatus &status = main->transferStatus;
    const bool receives = !sends(operation);
    QElapsedTimer sinceLastCount;
    qint32 lastCount = -1;
    bool showing = false;
    auto inPhase = [&] {
        if (!main->linkBusy())
            return false;
        if (phase == QLatin1String("shows"))
            return showing && status.TotalBytes == 0;
        const bool open = main->MSComm->portOpen();
        const qint16 state = main->TransferState;
        const qint32 counted = status.TotalBytes;
        if (phase == QLatin1String("probe")) {
            if (isDnc(operation))
                return state == 5 && open;
            if (isMp32(operation))
                return open && counted == 0;
            return state == 0 && open && !status.isVisible();
        }
        if (phase == QLatin1String("start"))
            return (state == 3 || state == 4) && counted == 0;
        if (phase == QLatin1String("data"))
            return open && status.isVisible() && counted > 0 &&
                   (receives || counted < status.FileLength);
        if (phase == QLatin1String("drain"))
            return (state == 2 || state == 4) && status.isVisible() && counted >= status.FileLength;
        if (phase == QLatin1String("closing"))
            return open && !status.isVisible() && counted > 0 &&
                   (receives || counted >= status.FileLength);
        // Stalled: the control has stopped reading and nothing more was
        // counted for a while.
        if (counted != lastCount || !sinceLastCount.isValid()) {
            lastCount = counted;
            sinceLastCount.start();
        }
        return open && fx.sim.countLines("stop reading:") > 0 && sinceLastCount.elapsed() > 500;
    };
    bool asked = false;
    qint32 countedAtStop = -1;
    auto askIfInPhase = [&] {
        if (asked || !inPhase())
            return;
        asked = true;
        countedAtStop = status.TotalBytes;
        QVERIFY(!main->close()); // not yet: the transfer must end first
    };
    // The drain can be as short as one yield: the test looks on every pass
    // of the event loop.
    Watch watch(askIfInPhase, 0);
    // The closing exchange starts right after the window hides; a timer
    // could miss it.
    connect(&status, &TransferStatus::visibleChanged, this, [&](bool visible) {
        // The control's echo of "TA,1" waits unread when the stop comes: its
        // clean-up reads that away, and the chunk queued meanwhile must not
        // leave.
        if (visible && operation == ToCnc && phase == QLatin1String("shows"))
            QVERIFY(QTest::qWaitFor([&] { return main->MSComm->inBufferCount() > 0; }));
        showing = visible;
        askIfInPhase();
        showing = false;
    });
    if (isDnc(operation))
        main->runDnc();
    else if (sends(operation))
        main->download();
    else
        main->upload();
    watch.stop();
    disconnect(&status, nullptr, this, nullptr);

    QVERIFY(asked);
    QTRY_VERIFY_WITH_TIMEOUT(!main->isVisible(), 5000);
    // Only the questions and, where the control had been told to take the
    // program and had not all of it, how far it got: neither "Transfer
    // Complete" nor a failure, the stop ended it.
    const bool leftWaiting = sends(operation) && phase != QLatin1String("probe") &&
                             !(phase == QLatin1String("shows") && operation != ToCnc) &&
                             !(operation == Mp32Send && phase == QLatin1String("closing"));
    QStringList shown;
    for (const FakeHost::Message &m : fx.host.messages)
        shown << m.text;
    QCOMPARE(fx.host.messages.size(), 1 + int(leftWaiting) + savePrompts);
    QVERIFY2(shown[0].contains(QLatin1String("Cancel it and close")), qPrintable(shown.join('|')));
    if (leftWaiting)
        QVERIFY2(shown[1].startsWith(QLatin1String("Transfer cancelled after ")),
                 qPrintable(shown.join('|')));
    for (int i = 1 + int(leftWaiting); i < shown.size(); ++i)
        QVERIFY2(shown[i].startsWith(QLatin1String("Do you want to save changes")),
                 qPrintable(shown[i]));
    QCOMPARE(fx.host.unscripted, 0);
    QCOMPARE(main->TransferState, qint16(0));
    QVERIFY(!main->MSComm->portOpen());
    QVERIFY(!main->linkBusy());
    QVERIFY2(QDir(main->tempFiles().folder()).isEmpty(),
             qPrintable(QDir(main->tempFiles().folder()).entryList(QDir::Files).join(' ')));

    // Nothing was written after the stop: no "BYE" reached the control, the
    // probe did not go on to a command, and the control took no more of the
    // program than had been handed to the port when the stop came. Bytes
    // left in a line the control stopped reading are counted in.
    QVERIFY(fx.sim.stop());
    QCOMPARE(fx.sim.countLines("command: BYE"), 0);
    if (phase == QLatin1String("probe") ||
        (phase == QLatin1String("shows") && operation != ToCnc)) {
        QCOMPARE(fx.sim.countLines("command:"), 0);
        QCOMPARE(fx.sim.countLines("mp32:"), 0);
    }
    if (lineFull)
        QVERIFY(fx.sim.countLines("stop reading:") > 0);
    // What got into a line the control had stopped reading.
    const int unread = fx.sim.line("unread:").section(QLatin1Char('='), 1).toInt();
    if (phase == QLatin1String("shows"))
        QCOMPARE(unread, 0);
    const QByteArray stored = fx.sim.capture();
    if (operation == ToCnc) {
        QVERIFY(padded(program, 100).startsWith(stored));
        QVERIFY(stored.size() + unread <= countedAtStop);
    } else if (operation == DncXon) {
        QVERIFY(padded(program, 128).startsWith(stored));
        QVERIFY(stored.size() + unread <= countedAtStop);
    } else if (operation == DncXmodem || operation == Mp32Dnc) {
        // Blocks are counted once acknowledged; the one awaiting its answer
        // when the stop came had already gone out.
        if (operation == DncXmodem)
            QVERIFY(padded(program, 128).startsWith(stored));
        QVERIFY(stored.size() <= (countedAtStop / 132 + 1) * 128);
    } else if (operation == Mp32Send) {
        // The control keeps the lines only once the end frame came.
        QVERIFY(stored.isEmpty() || stored == program);
    } else {
        QVERIFY(stored.isEmpty());
    }
}

QTEST_MAIN(tst_CloseDuring)
#include "tst_closeduring.moc"
