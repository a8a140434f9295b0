// Two programs on one settings file and one port: this process's main window
// and a second one in the helper process ncorvex_peer.
#include "../shell/MainWindowFixture.h"
#include "link/SerialPort.h"
#include "options/frmOptions.h"
#include "shell/DocumentText.h"
#include "shell/frmDocument.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace SC = SettingsCatalogue;

namespace
{

QString peerPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/ncorvex_peer");
}

} // namespace

class tst_TwoProcesses : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void bothApplyToOneSettingsFile();
    void keysWrittenAtOnceByTwoProgramsAreAllKept();
    void lockOfAProgramThatDiedIsTakenOver();
    void secondTransferIsRefusedWithTheDevice();
};

void tst_TwoProcesses::initTestCase()
{
    QVERIFY(QFileInfo(peerPath()).isExecutable());
}

void tst_TwoProcesses::bothApplyToOneSettingsFile()
{
    // Every write replaces the whole file at once, so the other program
    // never reads half a file, and a line neither of them writes survives
    // however their writes interleave; a program that starts meanwhile
    // reads whole settings too.
    MainWindowFixture fx;
    const QString ini = fx.iniPath();
    QVERIFY(fx.writeSettings(
        "[General]\r\nCOM 1 Device=/dev/null\r\nOperator Note=keep me\r\n[Other]\r\nX=1\r\n"));
    QProcess peer;
    peer.start(peerPath(), {ini, QStringLiteral("apply"), QStringLiteral("40")});
    QVERIFY(peer.waitForStarted());
    auto main = fx.makeMain(); // starts while the other one writes
    frmOptions *options = main->options();
    for (int i = 0; i < 40; ++i) {
        options->show();
        options->BaudRate->setCurrentIndex(i % 2 ? 1 : 4);
        options->Apply->click();
    }
    QVERIFY(peer.waitForFinished(60000));
    const QByteArray said = peer.readAllStandardOutput();
    QCOMPARE(peer.exitCode(), 0);
    QVERIFY2(said.startsWith("started\n") && !said.contains("message:"), said.constData());
    QVERIFY2(fx.host.messages.isEmpty(), qPrintable(fx.host.messages.value(0).text));

    clsIniFile file(ini);
    QCOMPARE(SC::readText(file, SC::comDevice(1)), QStringLiteral("/dev/null"));
    QCOMPARE(file.GetString(QStringLiteral("Operator Note"), QString()), QStringLiteral("keep me"));
    QVERIFY(QList<qint16>({1, 2, 3, 4}).contains(SC::readInt(file, SC::Baudrate)));
    file.setSectionName(QStringLiteral("Other"));
    QCOMPARE(file.GetString(QStringLiteral("X"), QString()), QStringLiteral("1"));
    QCOMPARE(QDir(fx.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"NCOrvex.INI"});
}

void tst_TwoProcesses::keysWrittenAtOnceByTwoProgramsAreAllKept()
{
    // Each key is written once, so a change lost to the other program's
    // write of the file it read before is never put right by a later one.
    MainWindowFixture fx;
    const QString ini = fx.iniPath();
    QVERIFY(
        fx.writeSettings("; kept by hand\n[General]\r\nOperator Note=keep me\r\n[Other]\r\nX=1"));
    const int count = 150;
    QProcess peer;
    peer.start(peerPath(),
               {ini, QStringLiteral("put"), QStringLiteral("A"), QString::number(count)});
    QVERIFY(peer.waitForReadyRead(20000));
    clsIniFile file(ini);
    for (int i = 0; i < count; ++i)
        QVERIFY2(file.PutInt(QStringLiteral("B%1").arg(i), qint16(i)),
                 qPrintable(file.LastError()));
    QVERIFY(peer.waitForFinished(60000));
    const QByteArray said = peer.readAllStandardOutput();
    QCOMPARE(peer.exitCode(), 0);
    QCOMPARE(said, QByteArray("started\n"));

    QStringList lost;
    for (int i = 0; i < count; ++i) {
        for (const QString &key : {QStringLiteral("A%1").arg(i), QStringLiteral("B%1").arg(i)}) {
            if (file.GetInt(key, -1) != i)
                lost.append(key);
        }
    }
    QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QLatin1Char(' '))));
    QCOMPARE(file.GetString(QStringLiteral("Operator Note"), QString()), QStringLiteral("keep me"));
    // The lines neither program wrote keep their bytes and line ends.
    const QByteArray after = fx.readFile(ini);
    QVERIFY2(after.startsWith("; kept by hand\n[General]\r\nOperator Note=keep me\r\n"),
             after.left(80).constData());
    QVERIFY2(after.endsWith("\r\n[Other]\r\nX=1"), after.right(40).constData());
    QCOMPARE(QDir(fx.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"NCOrvex.INI"});
}

void tst_TwoProcesses::lockOfAProgramThatDiedIsTakenOver()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("NCOrvex.INI");
    const QString lockFile = ini + QStringLiteral(".lock");
    {
        clsIniFile file(ini);
        QVERIFY(file.PutString(QStringLiteral("Operator Note"), QStringLiteral("keep me")));
    }
    QProcess peer;
    peer.start(peerPath(), {ini, QStringLiteral("die"), QStringLiteral("1000")});
    QVERIFY(peer.waitForFinished(20000));
    QCOMPARE(peer.readAllStandardOutput(), QByteArray("locked\n"));
    QCOMPARE(peer.exitStatus(), QProcess::CrashExit);
    QVERIFY(QFileInfo::exists(lockFile));

    // Far from old enough to count as stale by its age: its owner is gone,
    // and that alone frees it.
    clsIniFile::setLockTimes(3000, 600000);
    clsIniFile file(ini);
    const bool written = file.PutInt(QStringLiteral("Baudrate"), 2);
    clsIniFile::setLockTimes(5000, 4000);
    QVERIFY2(written, qPrintable(file.LastError()));
    QCOMPARE(file.GetInt(QStringLiteral("Baudrate"), 0), qint16(2));
    QCOMPARE(file.GetString(QStringLiteral("Operator Note"), QString()), QStringLiteral("keep me"));
    QVERIFY(!QFileInfo::exists(lockFile));
}

void tst_TwoProcesses::secondTransferIsRefusedWithTheDevice()
{
    MainWindowFixture fx;
    QVERIFY2(fx.startControl({"--rate", "2000"}), qPrintable(fx.sim.errorString()));
    const QString ini = fx.iniPath();
    const QByteArray iniBefore = fx.readFile(ini);

    // The other program is sending: it holds the port.
    QProcess peer;
    peer.start(peerPath(), {ini, QStringLiteral("send"), QStringLiteral("8000")});
    QVERIFY(peer.waitForStarted());
    QVERIFY(fx.sim.waitForLine(QStringLiteral("command: TA,1"), 20000));

    auto main = fx.makeMain();
    frmDocument *doc = main->NewDocument();
    const QByteArray program = "%\r\nO9\r\nG1 X9\r\nM30\r\n%\r\n";
    doc->rtfText->setContent(program);
    main->ExecutionTimer_Timer();
    main->download();
    QCOMPARE(fx.host.messages.size(), 1);
    QCOMPARE(fx.host.messages[0].text,
             QStringLiteral("%1 is in use by another program").arg(fx.sim.portPath()));
    QCOMPARE(fx.host.messages[0].icon, MsgIcon::Critical);
    QCOMPARE(main->TransferState, qint16(0));
    QVERIFY(!main->MSComm->portOpen());
    QVERIFY(!main->linkBusy());
    QCOMPARE(QDir(main->tempFiles().folder()).entryList(QDir::Files), QStringList());
    QCOMPARE(doc->rtfText->bytes(), program);
    QCOMPARE(fx.readFile(ini), iniBefore);

    // The other transfer was not disturbed, and once it is over this
    // program's runs.
    QVERIFY(peer.waitForFinished(60000));
    const QByteArray said = peer.readAllStandardOutput();
    QVERIFY2(said.contains("message: Transfer Complete\n"), said.constData());
    fx.host.messages.clear();
    main->download();
    QCOMPARE(fx.host.messages.size(), 1);
    QCOMPARE(fx.host.messages[0].text, QStringLiteral("Transfer Complete"));
    QVERIFY(fx.sim.waitForLine(QStringLiteral("command: BYE")));
    QVERIFY(fx.sim.stop());
    const QByteArray sent = fx.sim.capture();
    QVERIFY(sent.startsWith(QByteArray(8000, 'Y')));
    QVERIFY(sent.contains(program));
}

QTEST_MAIN(tst_TwoProcesses)
#include "tst_twoprocesses.moc"
