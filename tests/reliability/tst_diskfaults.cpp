// A disk that fills while a document or the settings file is written. The
// write runs under a small file-size limit (SIGXFSZ ignored, so the write
// fails with EFBIG as on a full file system).
#include "../shell/FakeShellDialogs.h"
#include "FakeDocument.h"
#include "LinkFixture.h"
#include "options/frmOptions.h"
#include "receive/ReceiveFromCnc.h"
#include "search/frmReplace.h"
#include "shell/DocumentText.h"
#include "shell/frmDocument.h"
#include "shell/frmMain.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace
{

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Limits every file this process writes to `bytes` while it lives.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit small = m_old;
        small.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

} // namespace

class tst_DiskFaults : public QObject, private LinkFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    // The receive test stands on the link fixture; the others make their
    // own main window.
    void cleanup() { tearDownLink(); }
    void fullDiskLeavesEverythingAsItWas_data();
    void fullDiskLeavesEverythingAsItWas();
    void fullDiskEndsTheReceiveCapture_data();
    void fullDiskEndsTheReceiveCapture();
};

void tst_DiskFaults::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void tst_DiskFaults::fullDiskLeavesEverythingAsItWas_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("message"); // the start of the message shown
    QTest::addColumn<QString>("names");   // the file the message names
    QTest::newRow("File > Save") << "save"
                                 << "Could not save"
                                 << "PROGRAM.NC";
    QTest::newRow("Options > Apply") << "apply"
                                     << "The options were not saved"
                                     << "NCOrvex.INI";
    QTest::newRow("Find and Replace") << "replace"
                                      << "The replace settings were not saved"
                                      << "NCOrvex.INI";
}

void tst_DiskFaults::fullDiskLeavesEverythingAsItWas()
{
    QFETCH(QString, step);
    QFETCH(QString, message);
    QFETCH(QString, names);

    // Both files are already larger than the limit, so any rewrite of
    // either one fails.
    const qsizetype limit = 4096;
    QTemporaryDir dir;
    const QString ini = dir.filePath("NCOrvex.INI");
    const QString program = dir.filePath("PROGRAM.NC");
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[General]\r\nCOM1=/dev/null\r\nRSearchItemSize=1\r\nRSearchItem0=G0\r\n");
        for (int i = 0; f.size() < 2 * limit; ++i)
            f.write("Note" + QByteArray::number(i) + "=" + QByteArray(60, 'n') + "\r\n");
        QFile p(program);
        QVERIFY(p.open(QIODevice::WriteOnly));
        p.write(QByteArray(2 * limit, 'P'));
    }
    const QByteArray iniBefore = readAll(ini);
    const QByteArray programBefore = readAll(program);
    const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

    FakeHost host;
    FakeShellDialogs dialogs;
    frmMain::Config config;
    config.iniPath = ini;
    config.dialogs = &dialogs;
    frmMain main(config);
    main.ExecutionTimer.stop();
    main.Load();
    main.show();
    main.openPath(program);
    frmDocument *doc = main.activeDocument();
    QVERIFY(doc);
    QCOMPARE(doc->filePath(), program);
    doc->rtfText->setContent(QByteArray(3 * limit, 'Q'));
    doc->Tag = QStringLiteral("Changed");
    QVERIFY(host.messages.isEmpty());

    auto runStep = [&] {
        if (step == QLatin1String("save")) {
            main.fileSave();
        } else if (step == QLatin1String("apply")) {
            main.options()->show();
            main.options()->Apply->click();
        } else {
            frmReplace *replace = main.replaceDialog();
            replace->show();
            replace->SearchItem->setEditText(QStringLiteral("X1"));
            replace->ReplaceItem->setEditText(QStringLiteral("X2"));
            replace->OK->click();
        }
    };

    {
        FileSizeLimit full(limit);
        QVERIFY(full.ok());
        runStep();
    }
    QCOMPARE(host.messages.size(), 1);
    QVERIFY2(host.messages[0].text.startsWith(message), qPrintable(host.messages[0].text));
    QVERIFY2(host.messages[0].text.contains(names), qPrintable(host.messages[0].text));
    QCOMPARE(host.messages[0].icon, MsgIcon::Critical);
    // Nothing on disk changed: the old bytes stay and no half-written
    // temporary file is left beside them.
    QCOMPARE(readAll(ini), iniBefore);
    QCOMPARE(readAll(program), programBefore);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), filesBefore);
    // A document that was not saved still counts as changed.
    QCOMPARE(doc->Tag, QStringLiteral("Changed"));

    // With room again the same step succeeds.
    host.messages.clear();
    runStep();
    QVERIFY2(host.messages.isEmpty(), qPrintable(host.messages.value(0).text));
    if (step == QLatin1String("save")) {
        QCOMPARE(readAll(program), QByteArray(3 * limit, 'Q'));
        QCOMPARE(doc->Tag, QStringLiteral("Saved"));
    } else {
        QVERIFY(readAll(ini) != iniBefore);
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), filesBefore);
}

void tst_DiskFaults::fullDiskEndsTheReceiveCapture_data()
{
    QTest::addColumn<int>("missing"); // bytes of the capture that find no room
    QTest::newRow("early in the upload") << -16 * 1024;
    // The last bytes once sat in a buffer that was written out, unchecked,
    // when the capture closed: the upload was reported complete.
    QTest::newRow("at its last bytes") << 2;
}

void tst_DiskFaults::fullDiskEndsTheReceiveCapture()
{
    QFETCH(int, missing);
    QTemporaryDir punch;
    QByteArray lines;
    for (int i = 1; lines.size() < 200 * 1024; ++i)
        lines += "N" + QByteArray::number(i) + " G1 X" + QByteArray::number(i % 500) + "\r\n";
    QVERIFY(writeFile(punch.filePath("2.txt"), lines));

    setUpLink();
    ReceiveSettings settings;
    settings.COM = SimCom;
    settings.Baud = QStringLiteral("19200");
    settings.PUOption = 2;

    // The control is started before the limit: it is not the one that
    // runs out of room.
    QVERIFY(startSim({"--rate", "0", "--punch-dir", punch.path()}));
    // The capture holds the program between "%" lines.
    const qsizetype whole = 3 + lines.size() + 4;
    const qsizetype room = missing < 0 ? -missing : whole - missing;
    FakeDocument doc;
    {
        FileSizeLimit full{rlim_t(room)};
        QVERIFY(full.ok());
        ReceiveFromCnc(*m_link, settings, doc);
    }
    QCOMPARE(m_host->messages.size(), 1);
    const QString text = m_host->messages[0].text;
    QVERIFY2(text.contains(QFileInfo(m_temp->programFile()).fileName()), qPrintable(text));
    QCOMPARE(m_host->messages[0].icon, MsgIcon::Critical);
    verifyCleanedUp();
    // What reached the disk is kept, and it is exactly the start of what
    // was sent: nothing cut from the middle.
    QVERIFY(!doc.text.isEmpty());
    QVERIFY(doc.text.size() <= room);
    QVERIFY(lines.contains(doc.text.mid(3, 1000)));
    m_sim->stop();

    // With room again the next upload runs through.
    m_sim = std::make_unique<SimProcess>();
    QVERIFY(startSim({"--rate", "0", "--punch-dir", punch.path()}));
    m_host->messages.clear();
    ReceiveFromCnc(*m_link, settings, doc);
    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages[0].text, QStringLiteral("Transfer Complete"));
    QVERIFY(doc.text.contains(lines));
    verifyCleanedUp();
}

QTEST_MAIN(tst_DiskFaults)
#include "tst_diskfaults.moc"
