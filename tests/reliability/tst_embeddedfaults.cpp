// Embedded files that cannot be expanded (unreadable, a self reference, a
// cycle) and special files named on a program line, sent by To CNC and by
// DNC from the main window against the simulated control.
#include "../shell/FakeShellDialogs.h"
#include "FakeHost.h"
#include "OddFile.h"
#include "SimProcess.h"
#include "link/SerialPort.h"
#include "options/frmOptions.h"
#include "prepare/frmDNC.h"
#include "settings/SettingsCatalogue.h"
#include "settings/clsIniFile.h"
#include "shell/DocumentText.h"
#include "shell/frmDocument.h"
#include "shell/frmMain.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace
{

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

class tst_EmbeddedFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sendWithEmbeddedFile_data();
    void sendWithEmbeddedFile();

private:
    // Sends the active document; the messages it gave.
    void send(frmMain &main, bool dnc);
    FakeShellDialogs m_dialogs;
};

void tst_EmbeddedFaults::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void tst_EmbeddedFaults::send(frmMain &main, bool dnc)
{
    main.ExecutionTimer_Timer();
    if (!dnc) {
        main.download();
        return;
    }
    frmDNC *dialog = main.dncDialog();
    main.tbToolBar_ButtonClick(QStringLiteral("Dnc"));
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    dialog->Protocol[0]->click();
    dialog->StartDNC->click();
    main.ExecutionTimer_Timer(); // runs the DNC to its end
    QVERIFY(!dialog->DNCFile);
}

void tst_EmbeddedFaults::sendWithEmbeddedFile_data()
{
    QTest::addColumn<bool>("dnc");
    QTest::addColumn<QString>("kind");
    // What the message names; empty when the line is an ordinary one and
    // goes out as it stands.
    QTest::addColumn<QString>("named");
    for (const bool dnc : {false, true}) {
        const char *op = dnc ? "DNC" : "To CNC";
        QTest::addRow("%s: an unreadable file", op) << dnc << "unreadable"
                                                    << "cannot be read";
        QTest::addRow("%s: a file that embeds itself", op) << dnc << "self"
                                                           << "embeds itself";
        QTest::addRow("%s: two files that embed each other", op) << dnc << "cycle"
                                                                 << "embeds itself";
        QTest::addRow("%s: a FIFO", op) << dnc << "fifo" << QString();
        QTest::addRow("%s: /dev/zero", op) << dnc << "zero" << QString();
        QTest::addRow("%s: a folder", op) << dnc << "folder" << QString();
        QTest::addRow("%s: a file that grows while it is sent", op)
            << dnc << "growing" << QString();
    }
}

void tst_EmbeddedFaults::sendWithEmbeddedFile()
{
    QFETCH(bool, dnc);
    QFETCH(QString, kind);
    QFETCH(QString, named);

    QTemporaryDir dir;
    QString reference;
    OddFile odd;
    if (kind == QLatin1String("unreadable")) {
        // A write-only attribute of the kernel refuses a read even to
        // root, whom file permissions would not stop.
        for (const char *path :
             {"/sys/bus/cpu/uevent", "/sys/bus/platform/uevent", "/sys/bus/pci/rescan"}) {
            if (QFileInfo(QString::fromLatin1(path)).isFile()) {
                reference = QString::fromLatin1(path);
                break;
            }
        }
        if (reference.isEmpty())
            QSKIP("no file here that nobody can read");
    } else if (kind == QLatin1String("self")) {
        reference = dir.filePath("SELF.NC");
        writeFile(reference, "%\r\nG1\r\n" + QFile::encodeName(reference) + "\r\n%\r\n");
    } else if (kind == QLatin1String("cycle")) {
        reference = dir.filePath("A.NC");
        const QString b = dir.filePath("B.NC");
        writeFile(reference, "%\r\n" + QFile::encodeName(b) + "\r\n%\r\n");
        writeFile(b, "%\r\n" + QFile::encodeName(reference) + "\r\n%\r\n");
    } else {
        QVERIFY(odd.make(dir, kind, "%\r\nG4 X4\r\n"));
        reference = odd.path;
    }

    SimProcess sim;
    QVERIFY2(sim.start({"--rate", "0"}), qPrintable(sim.errorString()));
    const QString ini = dir.filePath("NCOrvex.INI");
    {
        clsIniFile file(ini);
        SettingsCatalogue::writeText(file, SettingsCatalogue::comDevice(1), sim.portPath());
    }
    const QByteArray iniBefore = readAll(ini);
    FakeHost host;
    // The rows are about the embedded file, not about the program's pauses
    // (the probe's settling, the 2 s before a DNC): those pass on a hurried
    // clock.
    host.setIdleSpeedUp(10);
    frmMain::Config config;
    config.iniPath = ini;
    config.dialogs = &m_dialogs;
    frmMain main(config);
    main.ExecutionTimer.stop(); // the test ticks it
    main.Load();
    main.show();
    main.options()->chkEmbeddedFiles->setChecked(false); // expand embedded files
    // The untitled program has no folder of its own: the file's folder is
    // listed, so that the file is tried and not passed over as foreign.
    main.options()->txtEmbeddedFolders->setText(QFileInfo(reference).absolutePath());

    frmDocument *doc = main.NewDocument();
    const QByteArray program = "%\r\nO7\r\n" + QFile::encodeName(reference) + "\r\nM30\r\n%\r\n";
    doc->rtfText->setContent(program);
    send(main, dnc);

    QCOMPARE(host.messages.size(), 1);
    const QString text = host.messages[0].text;
    QCOMPARE(main.TransferState, qint16(0));
    QVERIFY(!main.MSComm->portOpen());
    QVERIFY(!main.linkBusy());
    QCOMPARE(QDir(main.tempFiles().folder()).entryList(QDir::Files), QStringList());
    QCOMPARE(doc->rtfText->bytes(), program);
    // The DNC dialog stores the operator's choices on Start; the failure
    // itself adds nothing, so the file is as a sound run leaves it.
    const QByteArray iniAfterFault = readAll(ini);
    if (!dnc)
        QCOMPARE(iniAfterFault, iniBefore);
    if (named.isEmpty()) {
        // Not a regular file, so no reference: the line goes out as written;
        // a growing file goes out as far as it had come.
        QCOMPARE(text, QStringLiteral("Transfer Complete"));
    } else {
        QVERIFY2(text.contains(named), qPrintable(text));
        QVERIFY2(text.contains(QDir::toNativeSeparators(reference)), qPrintable(text));
        QCOMPARE(host.messages[0].icon, MsgIcon::Critical);
    }

    // The next transfer runs: the same document without the reference.
    host.messages.clear();
    doc->rtfText->setContent("%\r\nO8\r\nG1 X8\r\nM30\r\n%\r\n");
    send(main, dnc);
    QCOMPARE(host.messages.size(), 1);
    QCOMPARE(host.messages[0].text, QStringLiteral("Transfer Complete"));
    QVERIFY(!main.MSComm->portOpen());
    QCOMPARE(QDir(main.tempFiles().folder()).entryList(QDir::Files), QStringList());
    QCOMPARE(readAll(ini), iniAfterFault);
    QVERIFY(sim.stop());

    // Nothing of a stopped program reached the control; an ordinary line
    // reached it as written.
    const QByteArray sent = sim.capture();
    QVERIFY(sent.contains("G1 X8"));
    QCOMPARE(sent.contains("O7"), named.isEmpty());
    if (kind == QLatin1String("growing"))
        QVERIFY(sent.contains("O7\r\n\r\nG4 X4\r\nG1 X1\r\n"));
    else if (named.isEmpty())
        QVERIFY(sent.contains(QFile::encodeName(reference)));
}

QTEST_MAIN(tst_EmbeddedFaults)
#include "tst_embeddedfaults.moc"
