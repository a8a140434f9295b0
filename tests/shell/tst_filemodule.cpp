#include "shell/FileModule.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class tst_FileModule : public QObject
{
    Q_OBJECT
private slots:
    void readsOnlyRegularFiles_data();
    void readsOnlyRegularFiles();
    void readsUpToTheSizeAtOpening();
};

namespace {

bool writeAll(const QString &path, const QByteArray &data, QIODevice::OpenMode mode = {})
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | mode) && f.write(data) == data.size();
}

} // namespace

void tst_FileModule::readsOnlyRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error"); // empty: read; "*": any other reason
    QTest::newRow("regular file") << "file" << "";
    QTest::newRow("link to a regular file") << "link to file" << "";
    QTest::newRow("empty regular file") << "empty" << "";
    QTest::newRow("named pipe") << "fifo" << "not a regular file";
    QTest::newRow("link to a named pipe") << "link to fifo" << "not a regular file";
    QTest::newRow("character device") << "/dev/zero" << "not a regular file";
    QTest::newRow("folder") << "folder" << "not a regular file";
    QTest::newRow("missing file") << "missing" << "*";
}

void tst_FileModule::readsOnlyRegularFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QByteArray program("%\r\nO1\r\nG0 X1\r\n%\r\n");
    QVERIFY(writeAll(dir.filePath("prog.nc"), program));
    // A pipe with no writer: opening it the usual way would wait forever.
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
    QVERIFY(QFile::link(dir.filePath("prog.nc"), dir.filePath("link to file")));
    QVERIFY(QFile::link(dir.filePath("pipe"), dir.filePath("link to fifo")));
    QVERIFY(writeAll(dir.filePath("empty"), QByteArray()));
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    const QString path = kind == "file"   ? dir.filePath("prog.nc")
                         : kind == "fifo" ? dir.filePath("pipe")
                         : kind.startsWith('/') ? kind
                                                : dir.filePath(kind);

    FileModule::FileBytes file;
    QString why;
    const bool read = file.open(path, &why);
    QCOMPARE(read, error.isEmpty());
    if (read) {
        QCOMPARE(file.bytes(), kind == "empty" ? QByteArrayView() : QByteArrayView(program));
    } else if (error == "*") {
        QVERIFY(!why.isEmpty());
        QVERIFY(why != "not a regular file");
    } else {
        QCOMPARE(why, error);
    }
}

void tst_FileModule::readsUpToTheSizeAtOpening()
{
    // A program still being written by another program is taken as it was.
    QTemporaryDir dir;
    const QString path = dir.filePath("growing.nc");
    const QByteArray first(100000, 'A');
    QVERIFY(writeAll(path, first));
    FileModule::FileBytes file;
    QString why;
    QVERIFY(file.open(path, &why));
    QVERIFY(writeAll(path, QByteArray(100000, 'B'), QIODevice::Append));
    QCOMPARE(file.bytes().size(), first.size());
    QCOMPARE(file.bytes(), QByteArrayView(first));
}

QTEST_GUILESS_MAIN(tst_FileModule)
#include "tst_filemodule.moc"
