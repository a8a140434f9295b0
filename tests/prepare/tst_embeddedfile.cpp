#include "FakeHost.h"
#include "SharedPrograms.h"
#include "TestTables.h"
#include "prepare/EmbeddedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <unistd.h>

namespace
{

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

// Rows name the files they create ("name=content"); "{name}" in the program
// and in the expected text stands for that file's absolute path.
using FileList = QList<QPair<QString, QByteArray>>;

class tst_embeddedfile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void expand_data();
    void expand();
    void relativeNameWithColon();
    void lineWithNul();
    void realProgramEmbedded();
    void stops_data();
    void stops();
    void unreadableFile();
    void onlyFromAllowedFolders_data();
    void onlyFromAllowedFolders();

private:
    QByteArray withPaths(QByteArray text) const;
    // A row's files, in the test's folder.
    void writeFiles(const FileList &files) const;
    // Expands `program` as a program kept in the test's folder, or in
    // `allowed` when given.
    bool runExpand(const QByteArray &program,
                   const std::optional<EmbeddedFile::AllowedFolders> &allowed = {},
                   QStringList *expanded = nullptr);

    std::unique_ptr<QTemporaryDir> m_dir;
    EmbeddedFile::Files m_files;
    FakeHost m_host;
};

void tst_embeddedfile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QDir(m_dir->path()).mkdir("tmp");
    m_files = {m_dir->filePath("tmp/NCOrvex.TMP"), m_dir->filePath("tmp/NCOrvex.TRM"),
               m_dir->filePath("tmp/NCOrvex.TP1")};
    m_host.messages.clear();
}

void tst_embeddedfile::cleanup()
{
    // Whatever happened, only the program file may be left.
    QVERIFY(!QFile::exists(m_files.rewrite));
    QVERIFY(!QFile::exists(m_files.extract));
}

QByteArray tst_embeddedfile::withPaths(QByteArray text) const
{
    const QDir dir(m_dir->path());
    qsizetype open = 0;
    while ((open = text.indexOf('{', open)) >= 0) {
        const qsizetype close = text.indexOf('}', open);
        const QByteArray path =
            QFile::encodeName(dir.filePath(text.mid(open + 1, close - open - 1)));
        text.replace(open, close - open + 1, path);
        open += path.size();
    }
    return text;
}

void tst_embeddedfile::writeFiles(const FileList &files) const
{
    for (const auto &file : files)
        writeFile(m_dir->filePath(file.first), withPaths(file.second));
}

bool tst_embeddedfile::runExpand(const QByteArray &program,
                                 const std::optional<EmbeddedFile::AllowedFolders> &allowed,
                                 QStringList *expanded)
{
    writeFile(m_files.program, withPaths(program));
    return EmbeddedFile::ExpandEmbeddedFiles(
        m_files,
        allowed ? *allowed
                : EmbeddedFile::AllowedFolders::forProgram(m_dir->filePath("MAIN.NC"), {}),
        m_host, expanded);
}

void tst_embeddedfile::expand_data()
{
    addColumns<FileList, QByteArray, QByteArray>({"files", "program", "expected"});

    const QByteArray sub = "%\r\nG1 X1\r\n%\r\n";
    // clang-format off
    QTest::newRow("reference in the middle of a program")
        << FileList{{"NC:SUB.NC", sub}} << QByteArray("G0 X0\r\n{NC:SUB.NC}\r\nG0 X9\r\n")
        << QByteArray("G0 X0\r\n\r\nG1 X1\r\n\r\nG0 X9\r\n");
    QTest::newRow("missing file: the line stays")
        << FileList{} << QByteArray("G0\r\n{NC:NONE.NC}\r\n") << QByteArray("G0\r\n{NC:NONE.NC}\r\n");
    QTest::newRow("words around a path: an ordinary line")
        << FileList{{"SUB.NC", sub}} << QByteArray("N10 (SEE {SUB.NC})\r\n{SUB.NC} \r\n")
        << QByteArray("N10 (SEE {SUB.NC})\r\n{SUB.NC} \r\n");
    QTest::newRow("file without tape marks: all of it")
        << FileList{{"A.NC", "G1\r\nG2"}} << QByteArray("{A.NC}\nG3") << QByteArray("G1\r\nG2\r\nG3\r\n");
    QTest::newRow("empty file: an empty line")
        << FileList{{"A.NC", ""}} << QByteArray("G0\r\n{A.NC}\r\nG3\r\n") << QByteArray("G0\r\n\r\nG3\r\n");
    QTest::newRow("one tape mark at the start: what follows it")
        << FileList{{"A.NC", "%\r\nG1\r\nG2\r\n"}} << QByteArray("{A.NC}") << QByteArray("\r\nG1\r\nG2\r\n\r\n");
    QTest::newRow("second tape mark ends the text")
        << FileList{{"A.NC", "O1\r\n%G1%G2"}} << QByteArray("{A.NC}") << QByteArray("G1\r\n");
    QTest::newRow("nested references, each on its own pass")
        << FileList{{"A.NC", "%\r\n{B.NC}\r\nG1\r\n%"}, {"B.NC", "%\r\nG2\r\n%"}}
        << QByteArray("%\r\n{A.NC}\r\n%")
        << QByteArray("%\r\n\r\n\r\nG2\r\n\r\nG1\r\n\r\n%\r\n");
    QTest::newRow("same file twice")
        << FileList{{"A.NC", "G1"}} << QByteArray("{A.NC}\r\n{A.NC}\r\n") << QByteArray("G1\r\nG1\r\n");
    QTest::newRow("every line ends in CR LF, a last % too")
        << FileList{} << QByteArray("%\nG1\n\rG2\rX\r\n%") << QByteArray("%\r\nG1\r\nG2\rX\r\n%\r\n");
    QTest::newRow("line ends changed after an unchanged start")
        << FileList{} << QByteArray("G0\r\nG1\nG2\r\n") << QByteArray("G0\r\nG1\r\nG2\r\n");
    QTest::newRow("a folder is an ordinary line")
        << FileList{} << QByteArray("{tmp}\r\n") << QByteArray("{tmp}\r\n");
    QTest::newRow("a device is an ordinary line")
        << FileList{} << QByteArray("/dev/null\r\n") << QByteArray("/dev/null\r\n");
    QTest::newRow("a block-delete line is an ordinary line")
        << FileList{} << QByteArray("/N10 G1 X1\r\n") << QByteArray("/N10 G1 X1\r\n");
    // clang-format on
    QByteArray longLine;
    for (int i = 0; i < 8000; ++i)
        longLine += "G1 X" + QByteArray::number(i) + "\r";
    QTest::newRow("CR-only line ends: one long line, passed through")
        << FileList{} << longLine << longLine + "\r\n";
}

void tst_embeddedfile::expand()
{
    QFETCH(FileList, files);
    QFETCH(QByteArray, program);
    QFETCH(QByteArray, expected);
    writeFiles(files);
    QVERIFY(runExpand(program));
    QCOMPARE(readAll(m_files.program), withPaths(expected));
    QVERIFY(m_host.messages.isEmpty());
}

void tst_embeddedfile::relativeNameWithColon()
{
    // A name with a colon and no leading "/" (a drive-letter path's shape)
    // is taken as it stands, relative to the working folder.
    writeFile(m_dir->filePath("C:SUB.NC"), "%\r\nG1 X1\r\n%\r\n");
    const QString before = QDir::currentPath();
    QDir::setCurrent(m_dir->path());
    const bool ok = runExpand("C:SUB.NC\r\nC:NONE.NC\r\n");
    QDir::setCurrent(before);
    QVERIFY(ok);
    QCOMPARE(readAll(m_files.program), QByteArray("\r\nG1 X1\r\n\r\nC:NONE.NC\r\n"));
}

void tst_embeddedfile::lineWithNul()
{
    // A binary file opened as a program: a NUL names no file, and the file
    // system is not asked (Qt would print a warning for every such line).
    writeFile(m_dir->filePath("A.NC"), "G1");
    QTest::failOnWarning("Broken filename passed to function");
    const QByteArray line = m_dir->filePath("A.NC").toLocal8Bit() + '\0' + "X";
    const auto allowed = EmbeddedFile::AllowedFolders::forProgram(m_dir->filePath("MAIN.NC"), {});
    QVERIFY(!EmbeddedFile::referencedFile(QFile::encodeName(m_dir->filePath("A.NC")), allowed)
                 .isEmpty());
    QVERIFY(EmbeddedFile::referencedFile(line, allowed).isEmpty());
}

void tst_embeddedfile::realProgramEmbedded()
{
    const QString path = sharedProgramPath("enier-motor-spacer-bracket-o1006.nc");
    const QByteArray text = readAll(path);
    const qsizetype first = text.indexOf('%');
    const qsizetype second = text.indexOf('%', first + 1);
    QVERIFY(first >= 0 && second > first);
    // A shop's library folder, listed in the options.
    QVERIFY(runExpand("(MAIN)\r\n" + QFile::encodeName(path) + "\r\nM30\r\n",
                      EmbeddedFile::AllowedFolders::forProgram(m_dir->filePath("MAIN.NC"),
                                                               {QFileInfo(path).absolutePath()})));
    QCOMPARE(readAll(m_files.program),
             "(MAIN)\r\n" + text.mid(first + 1, second - first - 1) + "\r\nM30\r\n");
}

void tst_embeddedfile::stops_data()
{
    addColumns<FileList, QByteArray, QString>({"files", "program", "named"});

    QTest::newRow("a file that embeds itself") << FileList{{"SELF.NC", "%\r\nG1\r\n{SELF.NC}\r\n%"}}
                                               << QByteArray("{SELF.NC}\r\n") << "SELF.NC";
    QTest::newRow("two files that embed each other")
        << FileList{{"A.NC", "%\r\n{B.NC}\r\n%"}, {"B.NC", "%\r\nG1\r\n{A.NC}\r\n%"}}
        << QByteArray("G0\r\n{A.NC}\r\n") << "A.NC";
    QTest::newRow("a cycle below a sound file") << FileList{{"A.NC", "%\r\n{B.NC}\r\n%"},
                                                            {"B.NC", "%\r\n{C.NC}\r\n%"},
                                                            {"C.NC", "%\r\n{B.NC}\r\n%"}}
                                                << QByteArray("{A.NC}\r\n") << "B.NC";
}

void tst_embeddedfile::stops()
{
    QFETCH(FileList, files);
    QFETCH(QByteArray, program);
    QFETCH(QString, named);
    writeFiles(files);
    QVERIFY(!runExpand(program));
    QCOMPARE(m_host.messages.size(), 1);
    const QString text = m_host.messages.at(0).text;
    QVERIFY2(text.contains(QDir::toNativeSeparators(m_dir->filePath(named)) + " embeds itself"),
             qPrintable(text));
    QCOMPARE(m_host.messages.at(0).icon, MsgIcon::Critical);
}

void tst_embeddedfile::unreadableFile()
{
    // A file that exists but cannot be read stops the expansion with its
    // name; as root, permissions do not stop reading, so the test reads as
    // an ordinary user.
    const QString locked = m_dir->filePath("LOCKED.NC");
    writeFile(locked, "%\r\nG1\r\n%");
    QFile::setPermissions(locked, QFileDevice::Permissions());
    const bool root = geteuid() == 0;
    if (root) {
        QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777));
        QFile::setPermissions(m_dir->filePath("tmp"), QFileDevice::Permissions(0x7777));
        QVERIFY(seteuid(65534) == 0);
    }
    const bool ok = runExpand("G0\r\n{LOCKED.NC}\r\n");
    if (root)
        QVERIFY(seteuid(0) == 0);
    QVERIFY(!ok);
    QCOMPARE(m_host.messages.size(), 1);
    QVERIFY2(
        m_host.messages.at(0).text.contains(QDir::toNativeSeparators(locked) + " cannot be read"),
        qPrintable(m_host.messages.at(0).text));
}

void tst_embeddedfile::onlyFromAllowedFolders_data()
{
    // The program is kept in prog/, the options list lib/; the files in
    // outside/ stand for what the operator never meant to send (keys,
    // password files).
    // sent: the text sent in place of the line; empty: the line goes out as
    // it is. expanded: the file named as expanded.
    addColumns<QByteArray, QByteArray, QString>({"line", "sent", "expanded"});

    const QByteArray stays;
    // clang-format off
    QTest::newRow("file in the program's folder") << QByteArray("{prog/SUB.NC}") << QByteArray("\r\nG1 X1\r\n\r\n") << "prog/SUB.NC";
    QTest::newRow("file in a subfolder of the program's folder") << QByteArray("{prog/subs/DEEP.NC}") << QByteArray("\r\nG1 X2\r\n\r\n") << "prog/subs/DEEP.NC";
    QTest::newRow("file in a listed folder") << QByteArray("{lib/LIB.NC}") << QByteArray("\r\nG1 X3\r\n\r\n") << "lib/LIB.NC";
    QTest::newRow("link in the folder to a file in it") << QByteArray("{prog/ALIAS.NC}") << QByteArray("\r\nG1 X1\r\n\r\n") << "prog/SUB.NC";
    QTest::newRow("absolute path outside every folder") << QByteArray("{outside/passwd}") << stays << QString();
    QTest::newRow("hidden file in the program's folder") << QByteArray("{prog/.netrc}") << stays << QString();
    QTest::newRow("file in a hidden subfolder") << QByteArray("{prog/.ssh/id_ed25519}") << stays << QString();
    QTest::newRow("link in the folder to a file outside") << QByteArray("{prog/KEY.NC}") << stays << QString();
    QTest::newRow("../ out of the program's folder") << QByteArray("{prog/../outside/passwd}") << stays << QString();
    QTest::newRow("reference outside, inside an allowed file") << QByteArray("{prog/NEST.NC}") << QByteArray("\r\n{outside/passwd}\r\nG1 X5\r\n\r\n") << "prog/NEST.NC";
    // clang-format on
}

void tst_embeddedfile::onlyFromAllowedFolders()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, sent);
    QFETCH(QString, expanded);
    const QDir dir(m_dir->path());
    for (const char *folder : {"prog/subs", "prog/.ssh", "lib", "outside"})
        QVERIFY(dir.mkpath(folder));
    writeFile(dir.filePath("prog/SUB.NC"), "%\r\nG1 X1\r\n%\r\n");
    writeFile(dir.filePath("prog/subs/DEEP.NC"), "%\r\nG1 X2\r\n%\r\n");
    writeFile(dir.filePath("lib/LIB.NC"), "%\r\nG1 X3\r\n%\r\n");
    writeFile(dir.filePath("prog/NEST.NC"), withPaths("%\r\n{outside/passwd}\r\nG1 X5\r\n%\r\n"));
    writeFile(dir.filePath("outside/passwd"), "root:x:0:0:root:/root:/bin/sh\n");
    writeFile(dir.filePath("prog/.netrc"), "machine shop login cnc password secret\n");
    writeFile(dir.filePath("prog/.ssh/id_ed25519"), "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    QVERIFY(QFile::link(dir.filePath("outside/passwd"), dir.filePath("prog/KEY.NC")));
    QVERIFY(QFile::link(dir.filePath("prog/SUB.NC"), dir.filePath("prog/ALIAS.NC")));

    const QByteArray program = "G0\r\n" + line + "\r\nM30\r\n";
    QStringList files;
    QVERIFY(runExpand(program,
                      EmbeddedFile::AllowedFolders::forProgram(dir.filePath("prog/MAIN.NC"),
                                                               {dir.filePath("lib")}),
                      &files));
    QCOMPARE(readAll(m_files.program),
             withPaths(sent.isEmpty() ? program : "G0\r\n" + sent + "M30\r\n"));
    const QStringList named = expanded.isEmpty()
                                  ? QStringList()
                                  : QStringList{QDir::toNativeSeparators(
                                        QFileInfo(dir.filePath(expanded)).canonicalFilePath())};
    QCOMPARE(files, named);
    QVERIFY(m_host.messages.isEmpty());
}

QTEST_GUILESS_MAIN(tst_embeddedfile)
#include "tst_embeddedfile.moc"
