// Every question the editor asks, answered as the operator answers it: the
// editor's own host puts up a real message box, the test finds it on screen
// and clicks one of its buttons, and the operation then does what that
// answer means. Elsewhere the host is scripted; this is the other side of
// that seam.
#include "../link/PtyMaster.h"
#include "../search/BufferTarget.h"
#include "FakeShellDialogs.h"
#include "SimProcess.h"
#include "link/SerialPort.h"
#include "link/frmStatus.h"
#include "options/frmOptions.h"
#include "search/SearchOperations.h"
#include "settings/SettingsCatalogue.h"
#include "settings/clsIniFile.h"
#include "shell/DocumentText.h"
#include "shell/WidgetHost.h"
#include "shell/frmDocument.h"
#include "shell/frmMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace
{

using Button = QMessageBox::StandardButton;

// Answers the message boxes that come up, in order, by clicking the
// scripted button; a box with OK alone is acknowledged. Every box is
// recorded with the buttons it offered.
class BoxClicker : public QObject
{
public:
    struct Shown {
        QString text;
        QMessageBox::StandardButtons buttons;
    };

    explicit BoxClicker(QList<Button> script) : m_script(std::move(script))
    {
        connect(&m_timer, &QTimer::timeout, this, &BoxClicker::look);
        m_timer.start(5);
    }

    QList<Shown> shown;
    int unscripted = 0;

    QStringList texts() const
    {
        QStringList t;
        for (const Shown &s : shown)
            t << s.text;
        return t;
    }

private:
    void look()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("answered").toBool())
            return;
        box->setProperty("answered", true);
        shown.append({box->text(), box->standardButtons()});
        Button choice = Button::Ok;
        if (box->standardButtons() != QMessageBox::Ok) {
            if (m_script.isEmpty()) {
                ++unscripted;
                choice = box->button(Button::Cancel) ? Button::Cancel : Button::No;
            } else {
                choice = m_script.takeFirst();
            }
        }
        QAbstractButton *button = box->button(choice);
        QVERIFY2(button, qPrintable(QStringLiteral("no such button on \"%1\"").arg(box->text())));
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QList<Button> m_script;
    QTimer m_timer;
};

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

QByteArray numberedProgram(int size)
{
    QByteArray program = "%\r\n";
    for (int i = 1; program.size() < size; ++i)
        program += "N" + QByteArray::number(i) + " G1 X" + QByteArray::number(i % 500) + "\r\n";
    return program + "%\r\n";
}

} // namespace

Q_DECLARE_METATYPE(QList<Button>)

class tst_Questions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void answeredThroughRealMessageBox_data();
    void answeredThroughRealMessageBox();

private:
    std::unique_ptr<frmMain> makeMain(const QString &comDevice = QString());
    QString writeFile(const QString &name, const QByteArray &data);
    static QByteArray readFile(const QString &path);

    QString closeEditedDocument();
    QString saveAsOverExistingFile();
    QString promptedReplace();
    QString loopBack(bool rs422);
    QString closeDuringTransfer();
    QString nextAfterCancelledSend();
    QString eightBitSend();

    std::unique_ptr<WidgetHost> m_host;
    std::unique_ptr<QTemporaryDir> m_dir;
    FakeShellDialogs m_dialogs;
};

void tst_Questions::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void tst_Questions::init()
{
    m_host = std::make_unique<WidgetHost>();
    Host::install(m_host.get());
    m_dir = std::make_unique<QTemporaryDir>();
    m_dialogs = FakeShellDialogs();
}

void tst_Questions::cleanup()
{
    Host::install(nullptr);
    m_host.reset();
}

std::unique_ptr<frmMain> tst_Questions::makeMain(const QString &comDevice)
{
    const QString ini = m_dir->filePath("NCOrvex.INI");
    if (!comDevice.isEmpty()) {
        clsIniFile file(ini);
        SettingsCatalogue::writeText(file, SettingsCatalogue::comDevice(1), comDevice);
    }
    frmMain::Config config;
    config.iniPath = ini;
    config.dialogs = &m_dialogs;
    auto main = std::make_unique<frmMain>(config);
    main->ExecutionTimer.stop();
    main->Load();
    main->show();
    m_host->setOwner(main.get());
    return main;
}

QString tst_Questions::writeFile(const QString &name, const QByteArray &data)
{
    const QString path = m_dir->filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
    return path;
}

QByteArray tst_Questions::readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString tst_Questions::closeEditedDocument()
{
    const QString path = writeFile("prog.nc", "G0 X1\r\n");
    auto main = makeMain();
    main->openPath(path);
    frmDocument *doc = main->activeDocument();
    if (!doc)
        return QStringLiteral("<not opened>");
    doc->rtfText->setSelStart(7);
    QTest::keyClicks(doc->rtfText, "M30");
    const bool closed = doc->parentWidget()->close();
    const bool saved = readFile(path) == "G0 X1\r\nM30";
    QString effect = closed ? QStringLiteral("closed") : QStringLiteral("kept open");
    effect += saved ? QStringLiteral(", saved") : QStringLiteral(", not saved");
    if (!closed && doc->Tag != QLatin1String("Changed"))
        effect += QStringLiteral(", change mark lost");
    return effect;
}

QString tst_Questions::saveAsOverExistingFile()
{
    const QString target = writeFile("old.nc", "OLD\r\n");
    auto main = makeMain();
    frmDocument *doc = main->NewDocument();
    QTest::keyClicks(doc->rtfText, "NEW");
    m_dialogs.names = {target};
    main->fileSaveAs();
    const QByteArray onDisk = readFile(target);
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
    auto main = makeMain(control.slavePath());
    frmOptions *options = main->options();
    options->show();
    options->RS422->setChecked(rs422);
    // Once the first byte of a test arrives, the operator stops it: with
    // Stop, or in 32 MP mode (where that button is off) with Cancel.
    QTimer operatorStops;
    connect(&operatorStops, &QTimer::timeout, this, [&] {
        if (control.received().isEmpty())
            return;
        operatorStops.stop();
        QTest::mouseClick(options->OpenPort->isEnabled() ? static_cast<QWidget *>(options->OpenPort)
                                                         : options->Cancel,
                          Qt::LeftButton);
    });
    operatorStops.start(5);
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
    SimProcess sim;
    if (!sim.start({"--rate", "20000"}))
        return QStringLiteral("<simulator: %1>").arg(sim.errorString());
    auto main = makeMain(sim.portPath());
    // More than the pseudo-terminal takes at once, so that the data phase
    // lasts while the control reads.
    const QByteArray program = numberedProgram(60000);
    main->NewDocument()->rtfText->setContent(program);
    bool asked = false;
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        const TransferStatus &status = main->transferStatus;
        if (asked || !main->linkBusy() || !status.isVisible() || status.TotalBytes == 0 ||
            status.TotalBytes >= status.FileLength)
            return;
        asked = true;
        main->close();
    });
    closer.start(5);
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
    SimProcess sim;
    // A control that stops taking the program, so that the send stalls part
    // way however fast the line would otherwise empty.
    if (!sim.start({"--rate", "0", "--stop-reading-after", "3000"}))
        return QStringLiteral("<simulator: %1>").arg(sim.errorString());
    auto main = makeMain(sim.portPath());
    main->NewDocument()->rtfText->setContent(numberedProgram(43500));
    // The operator stops the send with the status window's Cancel while the
    // control still holds its tape open.
    bool pressed = false;
    QTimer hand;
    connect(&hand, &QTimer::timeout, this, [&] {
        if (pressed || main->transferStatus.TotalBytes == 0 || !main->statusWindow()->isVisible())
            return;
        pressed = true;
        QTest::mouseClick(main->statusWindow()->Cancel, Qt::LeftButton);
    });
    hand.start(5);
    main->download();
    hand.stop();
    if (!pressed)
        return QStringLiteral("<never cancelled>");
    // OK goes on to the probe, which waits a second on the open port for an
    // answer that the control, still taking the program, does not give.
    bool openedAgain = false;
    QTimer looksOn;
    connect(&looksOn, &QTimer::timeout, this,
            [&] { openedAgain = openedAgain || main->MSComm->portOpen(); });
    looksOn.start(5);
    main->download();
    return openedAgain ? QStringLiteral("went on") : QStringLiteral("nothing sent");
}

QString tst_Questions::eightBitSend()
{
    SimProcess sim;
    if (!sim.start({"--rate", "0"}))
        return QStringLiteral("<simulator: %1>").arg(sim.errorString());
    auto main = makeMain(sim.portPath());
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
    QTest::addColumn<int>("scenario");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QList<Button>>("answers");
    QTest::addColumn<QString>("effect");

    const QString save = QStringLiteral("Do you want to save changes to '");
    QTest::newRow("save changes: Yes")
        << int(CloseEditedDocument) << save << QList{Button::Yes} << "closed, saved";
    QTest::newRow("save changes: No")
        << int(CloseEditedDocument) << save << QList{Button::No} << "closed, not saved";
    QTest::newRow("save changes: Cancel")
        << int(CloseEditedDocument) << save << QList{Button::Cancel} << "kept open, not saved";

    const QString overwrite = QStringLiteral("Overwrite Existing File?");
    QTest::newRow("overwrite: Yes")
        << int(SaveAsOverExistingFile) << overwrite << QList{Button::Yes} << "overwritten";
    QTest::newRow("overwrite: No")
        << int(SaveAsOverExistingFile) << overwrite << QList{Button::No} << "kept";

    const QString replace = QStringLiteral("Do you want to replace this selection?");
    QTest::newRow("replace: Yes, Yes")
        << int(PromptedReplace) << replace << QList{Button::Yes, Button::Yes} << "X10 Y2 X10";
    QTest::newRow("replace: No, No")
        << int(PromptedReplace) << replace << QList{Button::No, Button::No} << "X1 Y2 X1";
    QTest::newRow("replace: Yes, Cancel")
        << int(PromptedReplace) << replace << QList{Button::Yes, Button::Cancel} << "X10 Y2 X1";

    const QString through =
        QStringLiteral("Are we running the Loop Back Test through the Orvex Controller?");
    const QString plug =
        QStringLiteral("Please make sure that you have a Loop Back Plug installed");
    QTest::newRow("loop back through the control: Yes")
        << int(LoopBack) << through << QList{Button::Yes} << "control test ran";
    QTest::newRow("loop back through the control: Cancel")
        << int(LoopBack) << through << QList{Button::Cancel} << "nothing sent";
    QTest::newRow("loop back plug notice: OK")
        << int(LoopBack) << plug << QList{Button::No, Button::Ok} << "plug test ran";
    QTest::newRow("loop back plug notice: Cancel")
        << int(LoopBack) << plug << QList{Button::No, Button::Cancel} << "nothing sent";
    QTest::newRow("32 MP loop back plug notice: OK")
        << int(LoopBack32Mp) << plug << QList{Button::Ok} << "plug test ran";
    QTest::newRow("32 MP loop back plug notice: Cancel")
        << int(LoopBack32Mp) << plug << QList{Button::Cancel} << "nothing sent";

    const QString closing = QStringLiteral("A transfer to the control is running. Cancel it and "
                                           "close NCOrvex?");
    QTest::newRow("close during To CNC: No") << int(CloseDuringTransfer) << closing
                                             << QList{Button::No} << "went on, control has it all";
    QTest::newRow("close during To CNC: Yes")
        << int(CloseDuringTransfer) << closing << QList{Button::Yes, Button::No}
        << "stopped and closed";

    const QString unfinished = QStringLiteral("The last transfer on ");
    QTest::newRow("after a cancelled send: OK")
        << int(NextAfterCancelledSend) << unfinished << QList{Button::Ok} << "went on";
    QTest::newRow("after a cancelled send: Cancel")
        << int(NextAfterCancelledSend) << unfinished << QList{Button::Cancel} << "nothing sent";

    const QString eightBit = QStringLiteral("Line 3 holds byte 0xE9,");
    QTest::newRow("byte a 7-bit line cannot carry: OK")
        << int(EightBitSend) << eightBit << QList{Button::Ok} << "sent";
    QTest::newRow("byte a 7-bit line cannot carry: Cancel")
        << int(EightBitSend) << eightBit << QList{Button::Cancel} << "nothing sent";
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
