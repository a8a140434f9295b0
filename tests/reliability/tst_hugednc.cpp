// A program of 1 GB, generated at run time, drip-fed by DNC at full speed
// to the simulated control. It takes minutes, so it runs only when asked:
//
//   NCORVEX_HUGE_DNC=1024 ctest -R tst_hugednc     (the size in MB)
//
// The memory figure through such a run is bench/bench_dnc_huge's.
#include "FakeHost.h"
#include "SimProcess.h"
#include "link/PortMap.h"
#include "link/RunDnc.h"
#include "link/SerialDevice.h"
#include "link/TempFiles.h"
#include "link/TransferStatus.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_HugeDnc : public QObject
{
    Q_OBJECT
private slots:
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

    // No capture: the control's copy would be another gigabyte on disk.
    SimProcess sim;
    QVERIFY2(sim.start({"--baud", "115200", "--rate", "0", "--capture", "/dev/null"}),
             qPrintable(sim.errorString()));
    FakeHost host;
    PortMap map;
    map.setDevice(1, sim.portPath());
    SerialDevice port(&map);
    host.watch(&port, SIGNAL(activity()));
    TransferStatus status([&host] { return host.now(); });
    TempFiles temp(QStringLiteral("NCOrvex"));
    qint16 state = 0;
    CncLink link{port, host, status, state, temp};
    DncSettings settings;
    settings.COM = 1;
    settings.Baud = QStringLiteral("115200");
    settings.prepDisabled = true;
    settings.embeddedFilesDisabled = true;
    RunDnc(link, settings, [&](const QString &path, QString *) {
        QFile::remove(path);
        return QFile::copy(source, path);
    });

    QCOMPARE(host.messages.size(), 1);
    QCOMPARE(host.messages[0].text, QStringLiteral("Transfer Complete"));
    QCOMPARE(qint64(status.TotalBytes), size);
    QCOMPARE(state, qint16(0));
    QVERIFY(!port.portOpen());
    QCOMPARE(QDir(temp.folder()).entryList(QDir::Files), QStringList());
    QVERIFY(sim.stop());
}

QTEST_MAIN(tst_HugeDnc)
#include "tst_hugednc.moc"
