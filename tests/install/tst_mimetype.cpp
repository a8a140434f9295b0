// The installed MIME type, merged with the system's own database as the
// desktop does, decides which program a double-click starts: NC programs by
// their extensions, while the binary formats that share .nc and .ngc and the
// system's G-code type keep theirs.
#include "TestTables.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class tst_mimetype : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fileType_data();
    void fileType();

private:
    QTemporaryDir m_dir;
};

void tst_mimetype::initTestCase()
{
    const QString system = QStringLiteral("/usr/share/mime/packages/freedesktop.org.xml");
    if (!QFile::exists(system))
        QSKIP("no system MIME database to merge with");
    QVERIFY(m_dir.isValid());
    const QString packages = m_dir.filePath("share/mime/packages");
    QVERIFY(QDir().mkpath(packages));
    QVERIFY(QFile::copy(system, packages + "/freedesktop.org.xml"));
    QVERIFY(QFile::copy(QStringLiteral(NCORVEX_MIME_XML), packages + "/ncorvex.xml"));
    QProcess update;
    update.start("update-mime-database", {m_dir.filePath("share/mime")});
    QVERIFY2(update.waitForFinished(60000), qPrintable(update.errorString()));
    QCOMPARE(update.exitCode(), 0);
    // Read before the first look-up, which fixes the database for the process.
    qputenv("XDG_DATA_DIRS", m_dir.filePath("share").toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_dir.filePath("home").toLocal8Bit());
}

void tst_mimetype::fileType_data()
{
    addColumns<QString, QByteArray, QString>({"name", "content", "expected"});

    const QString nc = QStringLiteral("text/x-nc-program");
    // A tape's "%" line also starts another text type's files.
    QTest::newRow("tape, CR LF") << "a.nc" << QByteArray("%\r\nO1006\r\nG0 X0\r\n%\r\n") << nc;
    QTest::newRow("tape, LF") << "a.nc" << QByteArray("%\nO1006\nG0 X0\n%\n") << nc;
    QTest::newRow("program number first") << "a.nc" << QByteArray("O1000\nG0 X0\n") << nc;
    QTest::newRow("comment first") << "a.nc" << QByteArray("(PART)\nG0 X0\n") << nc;
    QTest::newRow(".ngc") << "a.ngc" << QByteArray("%\nG0 X0\n") << nc;
    QTest::newRow(".tap") << "a.tap" << QByteArray("%\nG0 X0\n") << nc;
    QTest::newRow(".cnc") << "a.cnc" << QByteArray("N10 G0 X0\n") << nc;
    QTest::newRow("no extension, tape") << "program" << QByteArray("%\nO1\n") << nc;
    QTest::newRow("NetCDF keeps its type")
        << "data.nc" << QByteArray("CDF\x01\0\0\0\0\0\0\0\0", 12) << "application/x-netcdf";
    QTest::newRow(".gcode keeps the system's type")
        << "a.gcode" << QByteArray("G0 X0\n") << "text/x.gcode";
    QTest::newRow("script with a % comment")
        << "a.m" << QByteArray("% sum\nx=1\n") << "text/x-matlab";
}

void tst_mimetype::fileType()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    const QString path = m_dir.filePath("files/" + name);
    QVERIFY(QDir().mkpath(m_dir.filePath("files")));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(content), content.size());
    f.close();
    QCOMPARE(QMimeDatabase().mimeTypeForFile(path).name(), expected);
}

QTEST_GUILESS_MAIN(tst_mimetype)
#include "tst_mimetype.moc"
