// Every question the editor asks, answered as the operator answers it: the
// editor's own host puts up a real message box, the test finds it on screen
// and clicks one of its buttons, and the operation then does what that
// answer means. Elsewhere the host is scripted; this is the other side of
// that seam.
#include "../link/PtyMaster.h"
#include "../search/BufferTarget.h"
#include "MainWindowFixture.h"
#include "TestTables.h"
#include "link/SerialPort.h"
#include "link/frmStatus.h"
#include "options/frmOptions.h"
#include "search/SearchOperations.h"
#include "shell/DocumentText.h"
#include "shell/frmDocument.h"

#include <QCheckBox>
#include <QPushButton>

#include <memory>

namespace
{

using Button = BoxClicker::Button;

enum Scenario {
    CloseEditedDocument,
    SaveAsOverExistingFile,
    PromptedReplace,
    LoopBack,
    LoopBack32Mp,
    CloseDuringTransfer,
    NextAfterCancelledSend,
    EightBitSend,
};

} // namespace

Q_DECLARE_METATYPE(QList<Button>)

class tst_Questions : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void answeredThroughRealMessageBox_data();
    void answeredThroughRealMessageBox();

private:
    QString closeEditedDocument();
    QString saveAsOverExistingFile();
    QString promptedReplace();
    QString loopBack(bool rs422);
    QString closeDuringTransfer();
    QString nextAfterCancelledSend();
    QString eightBitSend();

    std::unique_ptr<MainWindowFixture<WidgetHost>> m_fx;
};

void tst_Questions::init()
{
    m_fx = std::make_unique<MainWindowFixture<WidgetHost>>();
}

void tst_Questions::cleanup()
{
    m_fx.reset();
}

QString tst_Questions::closeEditedDocument()
{
    const QString path = m_fx->writeFile("prog.nc", "G0 X1\r\n");
    auto main = m_fx->makeMain();
    main->openPath(path);
    frmDocument *doc = main->activeDocument();
    if (!doc)
        return QStringLiteral("<not opened>");
    doc->rtfText->setSelStart(7);
    QTest::keyClicks(doc->rtfText, "M30");
    const bool closed = doc->parentWidget()->close();
    const bool saved = m_fx->readFile(path) == "G0 X1\r\nM30";
    QString effect = closed ? QStringLiteral("closed") : QStringLiteral("kept open");
    effect += saved ? QStringLiteral(", saved") : QStringLiteral(", not saved");
    if (!closed && doc->Tag != QLatin1String("Changed"))
        effect += QStringLiteral(", change mark lost");
    return effect;
}

QString tst_Questions::saveAsOverExistingFile()
{
    const QString target = m_fx->writeFile("old.nc", "OLD\r\n");
    auto main = m_fx->makeMain();
    frmDocument *doc = main->NewDocument();
    QTest::keyClicks(doc->rtfText, "NEW");
    m_fx->dialogs.names = {target};
    main->fileSaveAs();
    const QByteArray onDisk = m_fx->readFile(target);
    return onDisk == "NEW"       ? QStringLiteral("overwritten")
           : onDisk == "OLD\r\n" ? QStringLiteral("kept")
                                 : QString::fromLatin1(onDisk);
}

QString tst_Questions::promptedReplace()
{
    BufferTarget target(QByteArray("X1 Y2 X1"));
    target.setSelStart(target.text.size());
    qint32 position = 5;
    SearchOperations::ReplaceInDocument(
        target, {QByteArray("X1"), QByteArray("X10"), 0, SearchOperations::Prompted}, position);
    return QString::fromLatin1(target.text);
}

QString tst_Questions::loopBack(bool rs422)
{
    PtyMaster control;
    if (!control.isValid())
        return QStringLiteral("<no pseudo-terminal>");
    m_fx->setComDevice(control.slavePath());
    auto main = m_fx->makeMain();
    frmOptions *options = main->options();
    options->show();
    options->RS422->setChecked(rs422);
    // Once the first byte of a test arrives, the operator stops it: with
    // Stop, or in 32 MP mode (where that button is off) with Cancel.
    Watch operatorStops(
        [&] {
            if (control.received().isEmpty())
                return;
            operatorStops.stop();
            QTest::mouseClick(options->OpenPort->isEnabled()
                                  ? static_cast<QWidget *>(options->OpenPort)
                                  : options->Cancel,
                              Qt::LeftButton);
        },
        5);
    QTest::mouseClick(options->LoopBack, Qt::LeftButton);
    const QByteArray got = control.received();
    QString effect = got.isEmpty()                         ? QStringLiteral("nothing sent")
                     : got.startsWith('A')                 ? QStringLiteral("control test ran")
                     : got.startsWith(QByteArray(1, '\0')) ? QStringLiteral("plug test ran")
                                                           : QString::fromLatin1(got.toHex());
    if (options->OpenPort->text() != QLatin1String("Open"))
        effect += QStringLiteral(", port left ") + options->OpenPort->text();
    options->hide();
    return effect;
}

QString tst_Questions::closeDuringTransfer()
{
    SimProcess &sim = m_fx->sim;
    if (!m_fx->startControl({"--rate", "20000"}))
        return QStringLiteral("<simulator: %1>").arg(sim.errorString());
    auto main = m_fx->makeMain();
    // More than the pseudo-terminal takes at once, so that the data phase
    // lasts while the control reads.
    const QByteArray program = numberedProgram(60000);
    main->NewDocument()->rtfText->setContent(program);
    bool asked = false;
    // On a busy machine the line can take most of the program in a few
    // yields: the closer looks on every pass of the event loop.
    Watch closer(
        [&] {
            const TransferStatus &status = main->transferStatus;
            if (asked || !main->linkBusy() || !status.isVisible() || status.TotalBytes == 0 ||
                status.TotalBytes >= status.FileLength)
                return;
            asked = true;
            main->close();
        },
        0);
    main->download();
    closer.stop();
    if (!asked)
        return QStringLiteral("<never asked>");
    (void)QTest::qWaitFor([&] { return !main->isVisible(); }, 3000);
    sim.stop();
    if (main->isVisible())
        return sim.capture().startsWith(program) ? QStringLiteral("went on, control has it all")
                                                 : QStringLiteral("went on, control short");
    return sim.capture().startsWith(program) ? QStringLiteral("closed, control has it all")
                                             : QStringLiteral("stopped and closed");
}

QString tst_Questions::nextAfterCancelledSend()
{
    // A control that stops taking the program, so that the send stalls part
    // way however fast the line would otherwise empty.
    if (!m_fx->startControl({"--rate", "0", "--stop-reading-after", "3000"}))
        return QStringLiteral("<simulator: %1>").arg(m_fx->sim.errorString());
    auto main = m_fx->makeMain();
    main->NewDocument()->rtfText->setContent(numberedProgram(43500));
    // The operator stops the send with the status window's Cancel while the
    // control still holds its tape open: once it has stopped reading. A
    // stop any earlier can flush "TA,1" from the line before the control
    // reads it; the control then stays in command mode, answers the next
    // probe and takes the next send, which stalls where nobody cancels it.
    bool pressed = false;
    Watch hand(
        [&] {
            if (pressed || main->transferStatus.TotalBytes == 0 ||
                !main->statusWindow()->isVisible() ||
                m_fx->sim.countLines(QStringLiteral("stop reading:")) == 0)
                return;
            pressed = true;
            QTest::mouseClick(main->statusWindow()->Cancel, Qt::LeftButton);
        },
        5);
    main->download();
    hand.stop();
    if (!pressed)
        return QStringLiteral("<never cancelled>");
    // OK goes on to the probe, which waits a second on the open port for an
    // answer that the control, still taking the program, does not give.
    bool openedAgain = false;
    Watch looksOn([&] { openedAgain = openedAgain || main->MSComm->portOpen(); }, 5);
    main->download();
    return openedAgain ? QStringLiteral("went on") : QStringLiteral("nothing sent");
}

QString tst_Questions::eightBitSend()
{
    SimProcess &sim = m_fx->sim;
    if (!m_fx->startControl({"--rate", "0"}))
        return QStringLiteral("<simulator: %1>").arg(sim.errorString());
    auto main = m_fx->makeMain();
    const QByteArray program = "%\r\nN10 G0 X0\r\nN20 (\xE9)\r\n%\r\n";
    main->NewDocument()->rtfText->setContent(program);
    main->download();
    if (main->linkBusy() || QFile::exists(main->tempFiles().programFile()))
        return QStringLiteral("<left running>");
    if (sim.countLines(QStringLiteral("command:")) != 0)
        (void)sim.waitForLine(QStringLiteral("command: BYE"));
    sim.stop();
    if (sim.capture().startsWith(program))
        return QStringLiteral("sent");
    return sim.countLines(QStringLiteral("command:")) == 0 ? QStringLiteral("nothing sent")
                                                           : QStringLiteral("control short");
}

void tst_Questions::answeredThroughRealMessageBox_data()
{
    addColumns<int, QString, QList<Button>, QString>({"scenario", "question", "answers", "effect"});

    // The buttons clicked, in order, for one row, and what the operation
    // then did.
    struct Answer {
        const char *name;
        QList<Button> buttons;
        const char *effect;
    };
    struct Question {
        const char *name;
        Scenario scenario;
        const char *begins; // how the question begins
        QList<Answer> answers;
    };
    const char *plug = "Please make sure that you have a Loop Back Plug installed";
    const QList<Question> questions{
        {"save changes",
         CloseEditedDocument,
         "Do you want to save changes to '",
         {{"Yes", {Button::Yes}, "closed, saved"},
          {"No", {Button::No}, "closed, not saved"},
          {"Cancel", {Button::Cancel}, "kept open, not saved"}}},
        {"overwrite",
         SaveAsOverExistingFile,
         "Overwrite Existing File?",
         {{"Yes", {Button::Yes}, "overwritten"}, {"No", {Button::No}, "kept"}}},
        {"replace",
         PromptedReplace,
         "Do you want to replace this selection?",
         {{"Yes, Yes", {Button::Yes, Button::Yes}, "X10 Y2 X10"},
          {"No, No", {Button::No, Button::No}, "X1 Y2 X1"},
          {"Yes, Cancel", {Button::Yes, Button::Cancel}, "X10 Y2 X1"}}},
        {"loop back through the control",
         LoopBack,
         "Are we running the Loop Back Test through the Orvex Controller?",
         {{"Yes", {Button::Yes}, "control test ran"},
          {"Cancel", {Button::Cancel}, "nothing sent"}}},
        {"loop back plug notice",
         LoopBack,
         plug,
         {{"OK", {Button::No, Button::Ok}, "plug test ran"},
          {"Cancel", {Button::No, Button::Cancel}, "nothing sent"}}},
        {"32 MP loop back plug notice",
         LoopBack32Mp,
         plug,
         {{"OK", {Button::Ok}, "plug test ran"}, {"Cancel", {Button::Cancel}, "nothing sent"}}},
        {"close during To CNC",
         CloseDuringTransfer,
         "A transfer to the control is running. Cancel it and close NCOrvex?",
         {{"No", {Button::No}, "went on, control has it all"},
          {"Yes", {Button::Yes, Button::No}, "stopped and closed"}}},
        {"after a cancelled send",
         NextAfterCancelledSend,
         "The last transfer on ",
         {{"OK", {Button::Ok}, "went on"}, {"Cancel", {Button::Cancel}, "nothing sent"}}},
        {"byte a 7-bit line cannot carry",
         EightBitSend,
         "Line 3 holds byte 0xE9,",
         {{"OK", {Button::Ok}, "sent"}, {"Cancel", {Button::Cancel}, "nothing sent"}}},
    };
    for (const Question &q : questions) {
        for (const Answer &a : q.answers)
            QTest::addRow("%s: %s", q.name, a.name)
                << int(q.scenario) << QString::fromLatin1(q.begins) << a.buttons
                << QString::fromLatin1(a.effect);
    }
}

void tst_Questions::answeredThroughRealMessageBox()
{
    QFETCH(int, scenario);
    QFETCH(QString, question);
    QFETCH(QList<Button>, answers);
    QFETCH(QString, effect);

    BoxClicker clicker(answers);
    QString observed;
    switch (Scenario(scenario)) {
    case CloseEditedDocument:
        observed = closeEditedDocument();
        break;
    case SaveAsOverExistingFile:
        observed = saveAsOverExistingFile();
        break;
    case PromptedReplace:
        observed = promptedReplace();
        break;
    case LoopBack:
        observed = loopBack(false);
        break;
    case LoopBack32Mp:
        observed = loopBack(true);
        break;
    case CloseDuringTransfer:
        observed = closeDuringTransfer();
        break;
    case NextAfterCancelledSend:
        observed = nextAfterCancelledSend();
        break;
    case EightBitSend:
        observed = eightBitSend();
        break;
    }
    const QStringList shown = clicker.texts();
    bool asked = false;
    for (const BoxClicker::Shown &s : clicker.shown)
        asked = asked || (s.text.startsWith(question) && s.buttons != QMessageBox::Ok);
    QVERIFY2(asked, qPrintable(shown.join(QStringLiteral(" | "))));
    QCOMPARE(clicker.unscripted, 0);
    QCOMPARE(observed, effect);
}

QTEST_MAIN(tst_Questions)
#include "tst_questions.moc"
