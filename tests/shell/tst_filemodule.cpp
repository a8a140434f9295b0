#include "LinkFixture.h" // sampleProgram
#include "TestTables.h"
#include "shell/FileModule.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class tst_FileModule : public QObject
{
    Q_OBJECT
private slots:
    void readsOnlyRegularFiles_data();
    void readsOnlyRegularFiles();
    void readsUpToTheSizeAtOpening();
    void readEndsWhereTheFileWasShortened_data();
    void readEndsWhereTheFileWasShortened();
    void lineLimit_data();
    void lineLimit();
};

namespace
{

bool writeAll(const QString &path, const QByteArray &data, QIODevice::OpenMode mode = {})
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | mode) && f.write(data) == data.size();
}

// The file's bytes as `file` hands them over.
bool readAll(FileModule::FileReader &file, QByteArray *data, QString *error)
{
    return file.read([data](QByteArrayView part) { data->append(part); }, error);
}

} // namespace

void tst_FileModule::readsOnlyRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error"); // empty: read; "*": any other reason
    QTest::newRow("regular file") << "file"
                                  << "";
    QTest::newRow("link to a regular file") << "link to file"
                                            << "";
    QTest::newRow("empty regular file") << "empty"
                                        << "";
    QTest::newRow("named pipe") << "fifo"
                                << "not a regular file";
    QTest::newRow("link to a named pipe") << "link to fifo"
                                          << "not a regular file";
    QTest::newRow("character device") << "/dev/zero"
                                      << "not a regular file";
    QTest::newRow("folder") << "folder"
                            << "not a regular file";
    QTest::newRow("missing file") << "missing"
                                  << "*";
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
    const QString path = kind == "file"         ? dir.filePath("prog.nc")
                         : kind == "fifo"       ? dir.filePath("pipe")
                         : kind.startsWith('/') ? kind
                                                : dir.filePath(kind);

    FileModule::FileReader file;
    QString why;
    QByteArray data;
    const bool read = file.open(path, &why) && readAll(file, &data, &why);
    QCOMPARE(read, error.isEmpty());
    if (read) {
        QCOMPARE(data, kind == "empty" ? QByteArray() : program);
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
    FileModule::FileReader file;
    QString why;
    QVERIFY(file.open(path, &why));
    QVERIFY(writeAll(path, QByteArray(100000, 'B'), QIODevice::Append));
    QByteArray data;
    QVERIFY(readAll(file, &data, &why));
    QCOMPARE(data.size(), first.size());
    QCOMPARE(data, first);
}

void tst_FileModule::readEndsWhereTheFileWasShortened_data()
{
    // When another program changes the file, counted in the pieces read
    // before: 0 before any, -1 after the last one.
    // newSize in bytes; -1: half the file
    addColumns<int, qint64, bool>({"after", "newSize", "whole"});
    QTest::newRow("emptied before the read") << 0 << qint64(0) << false;
    QTest::newRow("emptied after the first piece") << 1 << qint64(0) << false;
    QTest::newRow("cut to half after the first piece") << 1 << qint64(-1) << false;
    QTest::newRow("emptied after the last piece") << -1 << qint64(0) << true;
    QTest::newRow("grown after the first piece") << 1 << qint64(16 << 20) << true;
}

void tst_FileModule::readEndsWhereTheFileWasShortened()
{
    // A shortened file ends the read with a reason, and what was handed over
    // is never taken for the whole file; a file read whole before it
    // changed, or one that grew, is the file as it was.
    QFETCH(int, after);
    QFETCH(qint64, newSize);
    QFETCH(bool, whole);
    QTemporaryDir dir;
    const QString path = dir.filePath("big.nc");
    const QByteArray program = sampleProgram(8 << 20);
    QVERIFY(writeAll(path, program));
    const QByteArray name = QFile::encodeName(path);
    const auto change = [&] {
        const qint64 size = newSize < 0 ? program.size() / 2 : newSize;
        QCOMPARE(::truncate(name.constData(), size), 0);
    };

    FileModule::FileReader file;
    QString why;
    QVERIFY(file.open(path, &why));
    QCOMPARE(file.size(), program.size());
    if (after == 0)
        change();
    QByteArray data;
    int pieces = 0;
    qsizetype first = 0;
    const bool read = file.read(
        [&](QByteArrayView part) {
            data.append(part);
            if (++pieces == 1)
                first = part.size();
            if (pieces == after || (after < 0 && data.size() == program.size()))
                change();
        },
        &why);
    // The change came in the middle of the read.
    QVERIFY(after == 0 || first < program.size());
    QCOMPARE(read, whole);
    if (whole) {
        QCOMPARE(data, program);
    } else {
        QVERIFY(data.size() < program.size());
        QVERIFY(program.startsWith(data));
        QVERIFY2(why.contains(QLatin1String("shortened")), qPrintable(why));
    }
}

QTEST_GUILESS_MAIN(tst_FileModule)
#include "tst_filemodule.moc"

// The limit is met by a line ending in every way the editor knows, also when
// a read's pieces split the line or its CR LF; the first line over it stops
// the read and is named.
void tst_FileModule::lineLimit_data()
{
    // longLine 0: read whole
    addColumns<QByteArray, qint64, qint64>({"text", "limit", "longLine"});
    const QByteArray ten(10, 'X');
    QTest::newRow("lines at the limit, LF")
        << ten + "\n" + ten + "\n" + ten << qint64(10) << qint64(0);
    QTest::newRow("lines at the limit, CR LF") << ten + "\r\n" + ten << qint64(10) << qint64(0);
    QTest::newRow("lines at the limit, lone CR")
        << ten + "\r" + ten + "\r" << qint64(10) << qint64(0);
    QTest::newRow("third line over, CR LF") << "A\r\nB\r\n" + ten + "X\r\n"
                                            << qint64(10) << qint64(3);
    QTest::newRow("third line over, lone CR") << "A\rB\r" + ten + "X" << qint64(10) << qint64(3);
    QTest::newRow("blank lines count, LF CR") << "\n\r" + ten + "X" << qint64(10) << qint64(3);
    QTest::newRow("one line, no line end")
        << QByteArray(3 << 20, 'G') << FileModule::FileReader::LongestLine << qint64(1);
    QTest::newRow("line split across pieces")
        << QByteArray((1 << 20) - 5, '\n') + QByteArray(12, 'Y') + "\r\n"
        << qint64(10) << qint64((1 << 20) - 4);
    QTest::newRow("CR LF split across pieces, then a line at the limit")
        << QByteArray((1 << 20) - 1, 'Z').append('\r') + "\n" + ten << qint64(1 << 20) << qint64(0);
}

void tst_FileModule::lineLimit()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, limit);
    QFETCH(qint64, longLine);
    QTemporaryDir dir;
    QVERIFY(writeAll(dir.filePath("prog.nc"), text));
    FileModule::FileReader file;
    QString why;
    QVERIFY(file.open(dir.filePath("prog.nc"), &why));
    file.setLineLimit(limit);
    QByteArray data;
    const bool read = readAll(file, &data, &why);
    if (longLine == 0) {
        QVERIFY2(read, qPrintable(why));
        QCOMPARE(data, text);
        return;
    }
    QVERIFY(!read);
    QVERIFY2(why.startsWith(
                 QStringLiteral("line %L1 is longer than %L2 bytes").arg(longLine).arg(limit)),
             qPrintable(why));
    // Nothing of the piece holding the long line is handed on.
    QVERIFY(data.size() < text.size());
}
