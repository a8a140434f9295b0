// A program of 1 GB, generated at run time, drip-fed by DNC at full speed
// to the simulated control. It takes minutes, so it runs only when asked:
//
//   NCORVEX_HUGE_DNC=1024 ctest -R tst_hugednc     (the size in MB)
//
// The memory figure through such a run is bench/bench_dnc_huge's.
#include "LinkFixture.h"
#include "link/RunDnc.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_HugeDnc : public QObject, private LinkFixture
{
    Q_OBJECT
private slots:
    void cleanup() { tearDownLink(); }
    void hugeProgramRunsThrough();
};

void tst_HugeDnc::hugeProgramRunsThrough()
{
    const qint64 megabytes = qEnvironmentVariableIntValue("NCORVEX_HUGE_DNC");
    if (megabytes <= 0)
        QSKIP("set NCORVEX_HUGE_DNC to the size in MB to run it");
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("HUGE.NC"));
    const qint64 size = megabytes << 20;
    {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray block;
        for (int n = 1; block.size() < 1 << 20; ++n)
            block += "N" + QByteArray::number(n) + " G01 X" + QByteArray::number(n % 400) + "\r\n";
        for (qint64 written = 0; written < size; written += block.size())
            QCOMPARE(f.write(block.constData(), qMin<qint64>(block.size(), size - written)),
                     qMin<qint64>(block.size(), size - written));
    }

    setUpLink();
    // No capture: the control's copy would be another gigabyte on disk.
    QVERIFY(startSim({"--baud", "115200", "--rate", "0", "--capture", "/dev/null"}));
    DncSettings settings;
    settings.COM = SimCom;
    settings.Baud = QStringLiteral("115200");
    settings.prepDisabled = true;
    settings.embeddedFilesDisabled = true;
    RunDnc(*m_link, settings, [&](const QString &path, QString *) {
        QFile::remove(path);
        return QFile::copy(source, path);
    });

    QCOMPARE(m_host->messages.size(), 1);
    QCOMPARE(m_host->messages[0].text, QStringLiteral("Transfer Complete"));
    QCOMPARE(qint64(m_status->TotalBytes), size);
    verifyCleanedUp();
    QCOMPARE(QDir(m_temp->folder()).entryList(QDir::Files), QStringList());
    QVERIFY(m_sim->stop());
}

QTEST_MAIN(tst_HugeDnc)
#include "tst_hugednc.moc"
