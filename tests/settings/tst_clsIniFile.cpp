/*
 * Runs clsIniFile through Qt Test cases that fix its behaviour down to the byte: how it parses
 * hand-edited files, how it rewrites one line and leaves every other byte alone, how it refuses
 * values that would break the line format, and how it reports errors. Each test works in a fresh
 * temporary folder made in init. It writes raw bytes with writeBytes, builds one or more
 * clsIniFile objects on a path in that folder, and compares results and the file's exact bytes as
 * read back by readBytes. Messages the class would show are collected by the FakeHost member so
 * tests can count them.
 */
#include "FakeHost.h"
#include "TestTables.h"
#include "settings/clsIniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// Returns an empty array when the file cannot be opened, so a missing file and an empty one
// compare the same; tests that must tell them apart also check QFile::exists.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Opening write-only truncates any earlier content, and the size check proves every byte landed,
// so tests control the file exactly, including line ends, NULs and a missing final line end.
void writeBytes(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), qint64(data.size()));
}

// A hand-edited file: a key before any section, comments, blank lines, other
// sections, odd spacing and case, one LF-only line end.
const QByteArray HandEdited = "stray=before any section\r\n"
                              "; settings of the editor\r\n"
                              "[Other]\r\n"
                              "Baudrate=99\r\n"
                              "\r\n"
                              "[general]\r\n"
                              "  baudrate = 3  \r\n"
                              ";COM Port=2\r\n"
                              "COM PORT=1\n"
                              "Prep Code=\"G90##G17\"\r\n"
                              "\r\n"
                              "; the end of General\r\n"
                              "[Last]\r\n"
                              "x=1\r\n";

} // namespace

// Each private slot is one Qt Test function; those with a _data twin run once per row added there.
class tst_clsIniFile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void missingFileGivesDefaultsAndFirstWriteCreatesGeneral();
    void readRules_data();
    void readRules();
    void getInt_data();
    void getInt();
    void getTF_data();
    void getTF();
    void writeKeepsTheRestOfTheFile_data();
    void writeKeepsTheRestOfTheFile();
    void valuesRoundTripExactly_data();
    void valuesRoundTripExactly();
    void unstorableWritesAreRefused_data();
    void unstorableWritesAreRefused();
    void sectionNamesAgree_data();
    void sectionNamesAgree();
    void writesAreSeenByAnotherObjectAtOnce();
    void longValueReadsWhole();
    void latin1BytesRoundTrip();
    void extractName_data();
    void extractName();
    void extractPath_data();
    void extractPath();
    void pathPropertiesFollowFullPath();
    void getSectionsOfCommentedFile();
    void sectionsOfFilesWithoutSections();
    void sectEntries();
    void deleteEntries();
    void deleteSectionUnregisters();
    void iniWriteUsesItsOwnSectionAndFile();
    void corruptFileNeverCrashes_data();
    void corruptFileNeverCrashes();
    void unreadablePathFailsWithoutDamage();
    void writeWaitsForAHeldLockOnlySoLong();
    void oldLockFromElsewhereIsTakenOver();
    void defaultPathBesideExecutable();
    void defaultPathFallsBackToTheUserFolder();

private:
    // Every path lies in the folder that init replaces, so files never carry over from one test to
    // the next.
    QString path(const QString &name = QStringLiteral("NCOrvex.INI")) const
    {
        return m_dir->filePath(name);
    }

    // Records messages instead of showing them; init empties it so each test counts only its own.
    FakeHost m_host;
    // Held by pointer so init can swap in a new, empty folder before every test; the old one is
    // removed when the pointer lets go of it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_clsIniFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_host.messages.clear();
}

void tst_clsIniFile::missingFileGivesDefaultsAndFirstWriteCreatesGeneral()
{
    clsIniFile ini(path());
    QCOMPARE(ini.GetInt("Baudrate", 5), qint16(5));
    QCOMPARE(ini.GetString("Prep Code", "none"), QString("none"));
    // The default's trailing blanks are dropped but its leading blank is kept.
    QCOMPARE(ini.GetString("Prep Code", " none  "), QString(" none")); // as Windows does
    QCOMPARE(ini.GetTF("Flag", true), true);
    // Reads alone never create the file.
    QVERIFY(!QFile::exists(path()));

    // PutInt returns 1 on success; the first write creates the file with a [General] header, the
    // section a new object starts on, and ends each line with CR LF.
    QCOMPARE(ini.PutInt("COM Port", 2), qint16(1));
    QCOMPARE(readBytes(path()), QByteArray("[General]\r\nCOM Port=2\r\n"));
    QVERIFY(m_host.messages.isEmpty());
}

void tst_clsIniFile::readRules_data()
{
    // Each row writes the file, reads key from [General] and expects its value, or "<default>"
    // when the key is not found there.
    addColumns<QByteArray, QString, QString>({"file", "key", "expected"});

    const QString dflt = QStringLiteral("<default>");
    QTest::newRow("blanks around key and value")
        << QByteArray("[General]\r\n  key = value  \r\n") << "key"
        << "value";
    QTest::newRow("key in other case") << QByteArray("[General]\r\nBAUDRATE=4\r\n") << "baudrate"
                                       << "4";
    QTest::newRow("section in other case") << QByteArray("[gEnErAl]\r\nk=v\r\n") << "k"
                                           << "v";
    QTest::newRow("blanks inside the brackets") << QByteArray("[ General ]\r\nk=v\r\n") << "k"
                                                << "v";
    QTest::newRow("stored empty reads empty") << QByteArray("[General]\r\nk=\r\n") << "k"
                                              << "";
    QTest::newRow("missing key gives default") << QByteArray("[General]\r\nk=v\r\n") << "x" << dflt;
    QTest::newRow("double quotes stripped") << QByteArray("[General]\r\nk=\" v \"\r\n") << "k"
                                            << " v ";
    QTest::newRow("single quotes stripped") << QByteArray("[General]\r\nk='v'\r\n") << "k"
                                            << "v";
    QTest::newRow("unmatched quotes kept") << QByteArray("[General]\r\nk=\"v'\r\n") << "k"
                                           << "\"v'";
    // A semicolon marks a comment only at the start of a line; inside a value it is kept.
    QTest::newRow("semicolon inside a value kept")
        << QByteArray("[General]\r\nk=G90 ; rapid\r\n") << "k"
        << "G90 ; rapid";
    QTest::newRow("equals sign inside a value") << QByteArray("[General]\r\nk=a=b\r\n") << "k"
                                                << "a=b";
    QTest::newRow("commented key is no key") << QByteArray("[General]\r\n;k=v\r\n") << "k" << dflt;
    QTest::newRow("key of another section")
        << QByteArray("[Other]\r\nk=v\r\n[General]\r\n") << "k" << dflt;
    QTest::newRow("key before any section") << QByteArray("k=v\r\n[General]\r\n") << "k" << dflt;
    // Keys match regardless of case, so K=2 duplicates k and only the first is seen.
    QTest::newRow("first of two equal keys") << QByteArray("[General]\r\nk=1\r\nK=2\r\n") << "k"
                                             << "1";
    QTest::newRow("LF line end") << QByteArray("[General]\nk=v\r\n") << "k"
                                 << "v";
    QTest::newRow("last line without line end") << QByteArray("[General]\r\nk=v") << "k"
                                                << "v";
    QTest::newRow("lone CR line ends") << QByteArray("[General]\rj=1\rk=v\r") << "k"
                                       << "v";
    // A lone CR is a line end on its own, so k=a\rj=b gives k the value "a" and j=b is a line of
    // its own.
    QTest::newRow("a lone CR ends the value") << QByteArray("[General]\r\nk=a\rj=b\r\n") << "k"
                                              << "a";
}

void tst_clsIniFile::readRules()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    writeBytes(path(), file);
    clsIniFile ini(path());
    QCOMPARE(ini.GetString(key, "<default>"), expected);
}

void tst_clsIniFile::getInt_data()
{
    // stored follows "k=" in [General]; expected is the qint16 result widened to int.
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("expected");

    QTest::newRow("plain") << QByteArray("5") << 5;
    QTest::newRow("negative") << QByteArray("-1") << -1;
    QTest::newRow("blanks around") << QByteArray("  42  ") << 42;
    // GetInt keeps the low 16 bits as a signed value: 70000 - 65536 = 4464, 65535 becomes -1 and
    // 32768 becomes -32768.
    QTest::newRow("low 16 bits of 70000") << QByteArray("70000") << 4464;
    QTest::newRow("65535 is -1") << QByteArray("65535") << -1;
    QTest::newRow("32768 is -32768") << QByteArray("32768") << -32768;
    // 4294967297 is 2^32 + 1; it wraps to 1 at 32 bits and stays 1 when cut to 16 bits.
    QTest::newRow("wraps at 32 bits") << QByteArray("4294967297") << 1;
    // Parsing stops at the first non-digit, and text with no leading digit gives 0 rather than the
    // default; only an empty value falls back to the default, 99 here.
    QTest::newRow("leading digits only") << QByteArray("12abc") << 12;
    QTest::newRow("no digits is zero") << QByteArray("abc") << 0;
    QTest::newRow("quoted") << QByteArray("\"7\"") << 7;
    QTest::newRow("empty gives default") << QByteArray("") << 99;
}

void tst_clsIniFile::getInt()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, expected);
    writeBytes(path(), "[General]\r\nk=" + stored + "\r\n");
    clsIniFile ini(path());
    QCOMPARE(int(ini.GetInt("k", 99)), expected);
    // A missing key returns its default whatever is stored under k.
    QCOMPARE(int(ini.GetInt("missing", -7)), -7);
}

void tst_clsIniFile::getTF_data()
{
    // Rows for true pass default false and rows for false pass default true, so a passing row can
    // only come from the stored text.
    addColumns<QByteArray, bool, bool>({"file", "dflt", "expected"});

    const QByteArray h = "[General]\r\n";
    // Texts read as true: case is ignored, blanks around are dropped, and both 1 and -1 count.
    for (const char *yes : {"yes", "Y", "true", "t", "ON", "1", "-1", " on "})
        QTest::addRow("stored %s", yes) << h + "k=" + yes + "\r\n" << false << true;
    // Any other text, including "enabled" and "2", reads as false.
    for (const char *no : {"enabled", "0", "no", "2"})
        QTest::addRow("stored %s", no) << h + "k=" + no + "\r\n" << true << false;
    // An empty stored value is still a value, so it reads false instead of taking the default
    // true.
    QTest::newRow("stored empty despite default true") << h + "k=\r\n" << true << false;
    QTest::newRow("missing with default true") << h << true << true;
    QTest::newRow("missing with default false") << h << false << false;
}

void tst_clsIniFile::getTF()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, dflt);
    QFETCH(bool, expected);
    writeBytes(path(), file);
    clsIniFile ini(path());
    QCOMPARE(ini.GetTF("k", dflt), expected);
}

void tst_clsIniFile::writeKeepsTheRestOfTheFile_data()
{
    // before is written, PutString(key, value) runs on [General], and the file must then equal
    // after byte for byte.
    addColumns<QByteArray, QString, QString, QByteArray>({"before", "key", "value", "after"});

    QByteArray replaced = HandEdited;
    // The line keeps the stored spelling "baudrate", not "BaudRate" as passed, and loses the
    // blanks around = and the value.
    replaced.replace("  baudrate = 3  \r\n", "baudrate=6\r\n");
    QTest::newRow("existing key keeps its spelling and place") << HandEdited << "BaudRate"
                                                               << "6" << replaced;

    QByteArray lfKept = HandEdited;
    // The rewritten line keeps its LF-only end rather than getting CR LF.
    lfKept.replace("COM PORT=1\n", "COM PORT=3\n");
    QTest::newRow("existing key keeps its LF line end") << HandEdited << "com port"
                                                        << "3" << lfKept;

    QByteArray added = HandEdited;
    // Finish Code goes right after General's last key line, ahead of its blank line and the
    // comment that ends it.
    added.replace("Prep Code=\"G90##G17\"\r\n", "Prep Code=\"G90##G17\"\r\nFinish Code=M30\r\n");
    QTest::newRow("new key follows the last key of its section") << HandEdited << "Finish Code"
                                                                 << "M30" << added;

    // With no [General] anywhere, the header and key are added after the file's last line.
    QTest::newRow("new section at the end")
        << QByteArray("; only a comment\r\n[Other]\r\na=1\r\n") << "k"
        << "v" << QByteArray("; only a comment\r\n[Other]\r\na=1\r\n[General]\r\nk=v\r\n");
    // A last line without a line end first gets CR LF so the new header starts on a line of its
    // own.
    QTest::newRow("new section after a last line without line end")
        << QByteArray("[Other]\r\na=1") << "k"
        << "v" << QByteArray("[Other]\r\na=1\r\n[General]\r\nk=v\r\n");
    // A section with no keys gets the new key right after its header, before its blank line.
    QTest::newRow("new key in a section without keys")
        << QByteArray("[General]\r\n\r\n[Other]\r\n") << "k"
        << "v" << QByteArray("[General]\r\nk=v\r\n\r\n[Other]\r\n");
    QTest::newRow("new key after a last line without line end")
        << QByteArray("[General]\r\na=1") << "k"
        << "v" << QByteArray("[General]\r\na=1\r\nk=v\r\n");
    QTest::newRow("empty value") << QByteArray("[General]\r\nk=v\r\n") << "k"
                                 << "" << QByteArray("[General]\r\nk=\r\n");

    // A line ends at CR LF, LF or a lone CR, and keeps its ending.
    QTest::newRow("new key after a last line ending in a lone CR")
        << QByteArray("[General]\r\na=1\r") << "k"
        << "v" << QByteArray("[General]\r\na=1\rk=v\r\n");
    // The lone CR already ends the last line, so nothing is added before the new text, which
    // itself ends in CR LF.
    QTest::newRow("new section after a last line ending in a lone CR")
        << QByteArray("[Other]\ra=1\r") << "k"
        << "v" << QByteArray("[Other]\ra=1\r[General]\r\nk=v\r\n");
    QTest::newRow("existing key keeps its lone CR")
        << QByteArray("[General]\rk=1\r[Other]\rk=2\r") << "k"
        << "v" << QByteArray("[General]\rk=v\r[Other]\rk=2\r");
    // Line-end bytes are copied as found; only the text before them changes.
    QTest::newRow("CR CR LF stays") << QByteArray("[General]\r\nk=1\r\r\n") << "k"
                                    << "v" << QByteArray("[General]\r\nk=v\r\r\n");
    QTest::newRow("LF CR stays") << QByteArray("[General]\n\rk=1\n\r") << "k"
                                 << "v" << QByteArray("[General]\n\rk=v\n\r");
    // Writing the value already stored leaves the bytes unchanged, mixed line ends included.
    QTest::newRow("same value writes the same bytes") << QByteArray("[General]\ra=1\nk=v\r") << "k"
                                                      << "v" << QByteArray("[General]\ra=1\nk=v\r");
}

void tst_clsIniFile::writeKeepsTheRestOfTheFile()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    writeBytes(path(), before);
    clsIniFile ini(path());
    QCOMPARE(ini.PutString(key, value), qint16(1));
    QCOMPARE(readBytes(path()), after);
    // The same object reads the new value back straight away.
    QCOMPARE(ini.GetString(key, "<default>"), value);
}

void tst_clsIniFile::valuesRoundTripExactly_data()
{
    // value goes to PutString; line is how it must appear in the file.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("line"); // as stored in the file

    // Values with blanks at either end are wrapped in double quotes, so reading, which trims
    // blanks and strips one matching quote pair, gives them back unchanged.
    QTest::newRow("blanks around") << " G01 " << QByteArray("k=\" G01 \"");
    QTest::newRow("leading blank") << " G01" << QByteArray("k=\" G01\"");
    QTest::newRow("trailing tab") << "G01\t" << QByteArray("k=\"G01\t\"");
    QTest::newRow("only blanks") << "   " << QByteArray("k=\"   \"");
    // A value already in matching quotes gets another pair: the stored ""G01"" loses only its
    // outer pair on reading, giving "G01" with its quotes.
    QTest::newRow("in double quotes") << "\"G01\"" << QByteArray("k=\"\"G01\"\"");
    QTest::newRow("in single quotes") << "'G01'" << QByteArray("k=\"'G01'\"");
    QTest::newRow("quotes inside blanks") << " \"G01\" " << QByteArray("k=\" \"G01\" \"");
    // A value whose ends are not a matching pair is stored bare, since reading keeps unmatched
    // quotes anyway.
    QTest::newRow("one quote") << "\"" << QByteArray("k=\"");
    QTest::newRow("quote at one end") << "\"G01" << QByteArray("k=\"G01");
    QTest::newRow("mixed quotes") << "\"G01'" << QByteArray("k=\"G01'");
    QTest::newRow("blanks inside only") << "G0 X1" << QByteArray("k=G0 X1");
    QTest::newRow("empty") << "" << QByteArray("k=");
}

void tst_clsIniFile::valuesRoundTripExactly()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, line);
    writeBytes(path(), "[General]\r\nk=old\r\n");
    clsIniFile ini(path());
    QCOMPARE(ini.PutString("k", value), qint16(1));
    QCOMPARE(readBytes(path()), "[General]\r\n" + line + "\r\n");
    // A second object reads from disk, so the check does not rest on anything held by ini.
    QCOMPARE(clsIniFile(path()).GetString("k", "<default>"), value);
    // A successful write leaves LastError empty.
    QVERIFY(ini.LastError().isEmpty());
}

void tst_clsIniFile::unstorableWritesAreRefused_data()
{
    // reason is only matched as the start of what follows the colon in LastError, so rows may give
    // just the leading words.
    addColumns<QString, QString, QString, QString>({"section", "key", "value", "reason"});

    const QString lineBreak = QStringLiteral("the value holds a line break");
    QTest::newRow("LF in the value") << "General"
                                     << "Prep Code"
                                     << "G90\nG17" << lineBreak;
    QTest::newRow("lone CR in the value") << "General"
                                          << "Prep Code"
                                          << "G90\rG17" << lineBreak;
    // Stored as given, the CR LF would let this value add an [Other] header and a Baudrate line of
    // its own.
    QTest::newRow("CR LF would start a section") << "General"
                                                 << "SearchItem0"
                                                 << "x\r\n[Other]\r\nBaudrate=8" << lineBreak;
    QTest::newRow("trailing LF") << "General"
                                 << "k"
                                 << "G90\n"
                                 << lineBreak;
    QTest::newRow("line break in the key") << "General"
                                           << "k\r\nBaudrate"
                                           << "8"
                                           << "the key name holds a line break";
    // A key holding = or starting with ; would read back as a different key or as a comment, as
    // readRules shows.
    QTest::newRow("equals sign in the key") << "General"
                                            << "a=b"
                                            << "1"
                                            << "the key name holds";
    QTest::newRow("commented key") << "General"
                                   << ";k"
                                   << "1"
                                   << "the key name holds";
    // A ] in the section name would end the header early, as the [Gen]eral] row of
    // sectionNamesAgree shows.
    QTest::newRow("bracket in the section") << "Gen]eral"
                                            << "k"
                                            << "1"
                                            << "the section name holds";
}

void tst_clsIniFile::unstorableWritesAreRefused()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, reason);
    const QByteArray before = "[General]\r\nPrep Code=G0\r\nk=old\r\n";
    writeBytes(path(), before);
    clsIniFile ini(path());
    // The path in the message uses native separators.
    const QString expected = QStringLiteral("The setting \"%1\" was not written to %2: %3")
                                 .arg(key, QDir::toNativeSeparators(path()), reason);

    // IniWrite, which takes section and file explicitly, refuses the same cases as PutString.
    ini.IniWrite(section, key, value, path());
    QCOMPARE(readBytes(path()), before);
    QVERIFY2(ini.LastError().startsWith(expected), qPrintable(ini.LastError()));

    ini.setSectionName(section);
    // PutString returns 0 when it refuses and leaves the file alone.
    QCOMPARE(ini.PutString(key, value), qint16(0));
    QCOMPARE(readBytes(path()), before);
    QVERIFY2(ini.LastError().startsWith(expected), qPrintable(ini.LastError()));
    // A refused write sets LastError but shows no message.
    QVERIFY(m_host.messages.isEmpty());

    // The next write that can be stored goes through and clears the error.
    ini.setSectionName("General");
    QCOMPARE(ini.PutString("k", "new"), qint16(1));
    QVERIFY(ini.LastError().isEmpty());
    // Prep Code still reads G0, so none of the refused values reached the file.
    QCOMPARE(ini.GetString("Prep Code", ""), QString("G0"));
}

void tst_clsIniFile::sectionNamesAgree_data()
{
    // name: looked up, read and written
    addColumns<QByteArray, QStringList, QString, bool>({"file", "sections", "name", "exists"});

    // A header's name is the text up to its first ], trimmed, and anything after that ] is
    // ignored; so [Gen]eral] names Gen, found here as "gen" since case is ignored.
    QTest::newRow("bracket inside the name")
        << QByteArray("[Gen]eral]\r\nk=1\r\n") << QStringList{"Gen"} << "gen" << true;
    QTest::newRow("comment after the header")
        << QByteArray("[A] ; note\r\nk=1\r\n") << QStringList{"A"} << "A" << true;
    QTest::newRow("text after the header")
        << QByteArray("[A]x\r\nk=1\r\n") << QStringList{"A"} << "A" << true;
    QTest::newRow("semicolon inside the name")
        << QByteArray("[A;B]\r\nk=1\r\n") << QStringList{"A;B"} << "A;B" << true;
    QTest::newRow("blanks inside the brackets")
        << QByteArray("[ A ]\r\nk=1\r\n") << QStringList{"A"} << "A" << true;
    QTest::newRow("blanks around the name asked for")
        << QByteArray("[A]\r\nk=1\r\n") << QStringList{"A"} << " A " << true;
    QTest::newRow("lone CR after headers")
        << QByteArray("[B]\rx=0\r[A]\rk=1\r") << QStringList{"B", "A"} << "A" << true;
    // Without a ] the line is no header, so nothing is listed and the write appends a new [A].
    QTest::newRow("no closing bracket")
        << QByteArray("[A\r\nk=1\r\n") << QStringList() << "A" << false;
}

void tst_clsIniFile::sectionNamesAgree()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, sections);
    QFETCH(QString, name);
    QFETCH(bool, exists);
    writeBytes(path(), file);
    clsIniFile ini(path());
    ini.setSectionName(name);

    QStringList listed;
    // GetSectionsEx fills listed with the header names in file order.
    ini.GetSectionsEx(listed);
    QCOMPARE(listed, sections);
    QCOMPARE(ini.SectExist(name), exists);
    QCOMPARE(ini.GetString("k", "<default>"), exists ? QString("1") : QString("<default>"));

    // Writing finds the same section, or adds one that is then found.
    QCOMPARE(ini.PutString("k", "2"), qint16(1));
    listed.clear();
    ini.GetSectionsEx(listed);
    // A new section is listed under the trimmed name, so " A " and "A" name the same section.
    QCOMPARE(listed, exists ? sections : sections + QStringList{name.trimmed()});
    QVERIFY(ini.SectExist(name));
    QCOMPARE(ini.GetString("k", "<default>"), QString("2"));
}

// No object keeps a copy of the file: each call reads or rewrites it, so b sees a's write and a
// sees the outside edit.
void tst_clsIniFile::writesAreSeenByAnotherObjectAtOnce()
{
    clsIniFile a(path());
    clsIniFile b(path());
    QCOMPARE(b.GetInt("Baudrate", 5), qint16(5));
    a.PutInt("Baudrate", 8);
    QCOMPARE(b.GetInt("Baudrate", 5), qint16(8));
    // A second program edits the file between two calls.
    writeBytes(path(), "[General]\r\nBaudrate=2\r\n");
    QCOMPARE(a.GetInt("Baudrate", 5), qint16(2));
    b.PutInt("COM Port", 3);
    // b's write builds on the outside edit rather than on anything read earlier.
    QCOMPARE(readBytes(path()), QByteArray("[General]\r\nBaudrate=2\r\nCOM Port=3\r\n"));
}

void tst_clsIniFile::longValueReadsWhole()
{
    // Preparatory code of a few dozen lines easily passes 254 characters.
    QString prep;
    // Loops until prep reaches 2000 characters, far past 254.
    for (int i = 0; prep.size() < 2000; ++i)
        prep += QStringLiteral("N%1 G90 G17 G40 G49 G80##").arg(i * 10);
    clsIniFile ini(path());
    ini.PutString("Prep Code", prep);
    QCOMPARE(clsIniFile(path()).GetString("Prep Code", ""), prep);
}

void tst_clsIniFile::latin1BytesRoundTrip()
{
    // Collects every code from 1 to 255 except CR and LF, which a value cannot hold.
    QString value;
    for (int c = 1; c < 256; ++c)
        if (c != '\r' && c != '\n')
            value += QChar(c);
    // The x at each end also keeps the first and last characters from being a quote, so the value
    // is stored without quoting.
    value = QStringLiteral("x") + value + QStringLiteral("x"); // keep blanks inside
    clsIniFile ini(path());
    ini.PutString("k", value);
    QCOMPARE(ini.GetString("k", ""), value);
    const QByteArray bytes = readBytes(path());
    // Each character is stored as its single Latin-1 byte.
    QCOMPARE(bytes, "[General]\r\nk=" + value.toLatin1() + "\r\n");
}

void tst_clsIniFile::extractName_data()
{
    // choice 0 gives the name, 1 the part before the first dot and 2 the part after it, all in
    // upper case.
    addColumns<QString, int, QString>({"pathIn", "choice", "expected"});

    QTest::newRow("name") << "c:\\dir\\file.ini" << 0 << "FILE.INI";
    QTest::newRow("base name") << "c:\\dir\\file.ini" << 1 << "FILE";
    QTest::newRow("extension") << "c:\\dir\\file.ini" << 2 << "INI";
    QTest::newRow("text after the first dot") << "a.b.c" << 2 << "B.C";
    QTest::newRow("text before the first dot") << "a.b.c" << 1 << "A";
    // With no dot, choice 2 returns the whole name.
    QTest::newRow("no dot, choice 2") << "c:\\dir\\readme" << 2 << "README";
    QTest::newRow("drive without folder") << "d:setup.ini" << 0 << "SETUP.INI";
    // Unlike d: above, this colon is not the second character, so it stays part of the name.
    QTest::newRow("colon elsewhere") << "ab:c.ini" << 0 << "AB:C.INI";
    QTest::newRow("native path") << "/opt/ncorvex/NCOrvex.INI" << 1 << "NCORVEX";
    // An empty path falls back to the object's own full path.
    QTest::newRow("empty uses full path") << "" << 0 << "NCORVEX.INI";
}

void tst_clsIniFile::extractName()
{
    QFETCH(QString, pathIn);
    QFETCH(int, choice);
    QFETCH(QString, expected);
    // Backslash paths are parsed the same way as native ones.
    clsIniFile ini(QStringLiteral("c:\\Program Files\\NCOrvex.INI"));
    QCOMPARE(ini.ExtractName(pathIn, qint16(choice)), expected);
}

void tst_clsIniFile::extractPath_data()
{
    QTest::addColumn<QString>("pathIn");
    QTest::addColumn<QString>("expected");

    QTest::newRow("windows path") << "c:\\dir\\file.ini"
                                  << "C:\\DIR\\";
    QTest::newRow("root") << "c:\\file.ini"
                          << "C:\\";
    QTest::newRow("native path") << "/opt/ncorvex/NCOrvex.INI"
                                 << "/OPT/NCORVEX/";
    // A bare file name gives the current folder in native form, upper case, followed by "/".
    QTest::newRow("no folder is the current one")
        << "file.ini" << QDir::toNativeSeparators(QDir::currentPath()).toUpper() + "/";
    // Empty falls back to the full path the object was built with.
    QTest::newRow("empty uses full path") << ""
                                          << "C:\\PROGRAM FILES\\";
}

void tst_clsIniFile::extractPath()
{
    QFETCH(QString, pathIn);
    QFETCH(QString, expected);
    clsIniFile ini(QStringLiteral("c:\\Program Files\\NCOrvex.INI"));
    QCOMPARE(ini.ExtractPath(pathIn), expected);
}

void tst_clsIniFile::pathPropertiesFollowFullPath()
{
    clsIniFile ini(path("Other.Name.INI"));
    QCOMPARE(ini.FullPath(), path("Other.Name.INI"));
    // PrivPath gives the same path as FullPath.
    QCOMPARE(ini.PrivPath(), ini.FullPath());
    QCOMPARE(ini.FileName(), QString("OTHER.NAME.INI"));
    // FileExt is everything after the first dot, so OTHER.NAME.INI gives NAME.INI.
    QCOMPARE(ini.FileExt(), QString("NAME.INI"));
    // FilePath is the folder in upper case with a trailing /.
    QCOMPARE(ini.FilePath(), QString(m_dir->path() + "/").toUpper());
    // A new object starts on section General and counts it as registered.
    QCOMPARE(ini.SectionName(), QString("General"));
    QVERIFY(ini.SectionRegistered());
    QVERIFY(!ini.UseWinINI());

#ifndef Q_OS_WIN
    // WIN.INI exists only on Windows: elsewhere the flag changes nothing.
    ini.setUseWinINI(true);
    QVERIFY(ini.UseWinINI());
    QCOMPARE(ini.FullPath(), path("Other.Name.INI"));
    ini.setUseWinINI(false);
    QVERIFY(!ini.UseWinINI());
    QCOMPARE(ini.FullPath(), path("Other.Name.INI"));
#endif

    // Reads and writes follow the path that was set last.
    ini.PutInt("k", 1);
    // After setFullPath the object works on second.ini, which does not exist, so k gives its
    // default 5 while the first file keeps the earlier write.
    ini.setFullPath(path("second.ini"));
    QCOMPARE(ini.GetInt("k", 5), qint16(5));
    QVERIFY(QFile::exists(path("Other.Name.INI")));
}

void tst_clsIniFile::getSectionsOfCommentedFile()
{
    // "   [Two]" counts as a header despite the leading blanks and the comment after ]; "x[Three]"
    // does not, because other text comes before the [.
    writeBytes(path(), "[One]\r\n   [Two] ; a comment\r\nx[Three]\r\n");
    clsIniFile ini(path());
    // GetSections ends each name with a NUL and the list with one more.
    QCOMPARE(ini.GetSections(), QString("One") + QChar(0) + "Two" + QChar(0) + QChar(0));

    QStringList names;
    // GetSectionsEx returns the count as well as filling the list.
    QCOMPARE(ini.GetSectionsEx(names), qint16(2));
    QCOMPARE(names, QStringList({"One", "Two"}));

    QVERIFY(ini.SectExist("two"));
    QVERIFY(ini.SectExist("ONE"));
    QVERIFY(!ini.SectExist("Three"));
    // SectExist ignores case but needs the whole name, so On does not match One.
    QVERIFY(!ini.SectExist("On"));
}

void tst_clsIniFile::sectionsOfFilesWithoutSections()
{
    clsIniFile ini(path());
    // With no file GetSections is empty, while a file without headers gives two NULs.
    QCOMPARE(ini.GetSections(), QString()); // no file
    QVERIFY(!ini.SectExist("General"));
    QStringList names{"kept"};
    // Only the returned count of 0 is checked, not what the list holds afterwards.
    QCOMPARE(ini.GetSectionsEx(names), qint16(0));

    writeBytes(path(), "; nothing but a comment\r\nk=v\r\n");
    QCOMPARE(ini.GetSections(), QString(2, QChar(0)));
    QCOMPARE(ini.GetSectionsEx(names), qint16(0));
    // Reading files without sections shows no message.
    QVERIFY(m_host.messages.isEmpty());
}

void tst_clsIniFile::sectEntries()
{
    writeBytes(path(), HandEdited);
    clsIniFile ini(path());
    const QChar nul(0);
    // GetSectEntries lists General's key=value lines in order, trimmed around key and value but
    // with quotes kept, each ended by a NUL and the list by one more; commented lines and other
    // sections are left out.
    QCOMPARE(ini.GetSectEntries(), QString("baudrate=3") + nul + "COM PORT=1" + nul +
                                       "Prep Code=\"G90##G17\"" + nul + nul);
    QVector<QStringList> table;
    // Returns the number of entries, 3; table gets two rows, the keys and then the values.
    QCOMPARE(ini.GetSectEntriesEx(table), qint16(3));
    QCOMPARE(table.size(), qsizetype(2));
    QCOMPARE(table[0], QStringList({"baudrate", "COM PORT", "Prep Code"}));
    QCOMPARE(table[1], QStringList({"3", "1", "\"G90##G17\""}));

    ini.setSectionName("Missing");
    // A missing section gives a single NUL and a count of 0.
    QCOMPARE(ini.GetSectEntries(), QString(nul));
    QCOMPARE(ini.GetSectEntriesEx(table), qint16(0));
}

void tst_clsIniFile::deleteEntries()
{
    writeBytes(path(), "[General]\r\na=1\r\nb=2\r\n[Other]\r\na=3\r\n");
    clsIniFile ini(path());
    // DeleteStrEntry finds the key regardless of case and empties its value but keeps the line, so
    // the key then reads as empty instead of as the default.
    ini.DeleteStrEntry("A");
    QCOMPARE(readBytes(path()), QByteArray("[General]\r\na=\r\nb=2\r\n[Other]\r\na=3\r\n"));
    QCOMPARE(ini.GetString("a", "x"), QString());

    // DeleteNumEntry removes the whole line, so the default comes back; a key of the same name in
    // [Other] is not touched.
    ini.DeleteNumEntry("a");
    QCOMPARE(readBytes(path()), QByteArray("[General]\r\nb=2\r\n[Other]\r\na=3\r\n"));
    QCOMPARE(ini.GetString("a", "x"), QString("x"));

    // Deleting a key that is not there leaves the file as it was.
    ini.DeleteNumEntry("never there");
    QCOMPARE(readBytes(path()), QByteArray("[General]\r\nb=2\r\n[Other]\r\na=3\r\n"));
}

void tst_clsIniFile::deleteSectionUnregisters()
{
    writeBytes(path(), "[General]\r\n; kept\r\na=1\r\nb=2\r\n[Other]\r\na=3\r\n");
    clsIniFile ini(path());
    // DeleteSection removes the key lines of the current section but keeps its header and comment
    // lines, then unregisters the section.
    ini.DeleteSection();
    QCOMPARE(readBytes(path()), QByteArray("[General]\r\n; kept\r\n[Other]\r\na=3\r\n"));
    QVERIFY(!ini.SectionRegistered());
    QCOMPARE(ini.SectionName(), QString());
    // DeleteSection itself shows no message.
    QVERIFY(m_host.messages.isEmpty());

    // With no section, GetInt returns 0 rather than its default and shows one information message.
    QCOMPARE(ini.GetInt("a", 5), qint16(0));
    QCOMPARE(m_host.messages.size(), 1);
    const FakeHost::Message m = m_host.messages.first();
    QCOMPARE(m.text, QString("[Section] and FileName Not Registered in Private.Ini!"));
    QCOMPARE(m.title, QString("IniFile Logic Error"));
    QCOMPARE(m.icon, MsgIcon::Information);
    QCOMPARE(m.buttons, MsgButtons::Ok);

    // Every member that needs a section refuses, and writes nothing.
    const QByteArray before = readBytes(path());
    // Each of the seven calls below shows one message too, taking the count from 1 to 8; reads
    // give empty or false rather than their defaults.
    QCOMPARE(ini.PutInt("a", 1), qint16(0));
    QCOMPARE(ini.PutString("a", "1"), qint16(0));
    QCOMPARE(ini.PutTF("a", true), false);
    QCOMPARE(ini.GetString("a", "x"), QString());
    QCOMPARE(ini.GetTF("a", true), false);
    QCOMPARE(ini.SectExist("Other"), false);
    QCOMPARE(ini.GetSections(), QString());
    QCOMPARE(readBytes(path()), before);
    QCOMPARE(m_host.messages.size(), 8);

    // Setting a section name registers it again, and reads then work with no further message.
    ini.setSectionName("Other");
    QCOMPARE(ini.GetInt("a", 5), qint16(3));
    QCOMPARE(m_host.messages.size(), 8);
}

void tst_clsIniFile::iniWriteUsesItsOwnSectionAndFile()
{
    clsIniFile ini(path());
    // IniWrite goes to the file and section it is given; the object's own file is never created.
    ini.IniWrite("Elsewhere", "k", "v", path("other.ini"));
    QVERIFY(!QFile::exists(path()));
    QCOMPARE(readBytes(path("other.ini")), QByteArray("[Elsewhere]\r\nk=v\r\n"));
}

void tst_clsIniFile::corruptFileNeverCrashes_data()
{
    // readable: a key that can still be read, with `value`
    // afterPut: the file after PutString("New", "x")
    addColumns<QByteArray, QString, QString, QByteArray>({"file", "readable", "value", "afterPut"});

    // Built from a fixed arithmetic pattern over 4096 positions; the expected result has CR LF and
    // a new [General] appended after these bytes.
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary += char((i * 37 + 11) & 0xFF);
    QTest::newRow("binary bytes") << binary << QString() << QString()
                                  << binary + "\r\n[General]\r\nNew=x\r\n";

    QByteArray all;
    for (int c = 0; c < 256; ++c)
        all += char(c);
    // all holds CR and LF bytes too, so it spans several lines of General, and New=x follows the
    // final line end.
    const QByteArray withAll = "[General]\r\nk=1\r\n" + all + "\r\n";
    QTest::newRow("every byte in General") << withAll << "k"
                                           << "1" << withAll + "New=x\r\n";

    // A 1 MB line with no = sits between the header and k, and k must still be found.
    const QByteArray hugeLine = "[General]\r\n" + QByteArray(1 << 20, 'G') + "\r\nk=2\r\n";
    QTest::newRow("1 MB line") << hugeLine << "k"
                               << "2" << hugeLine + "New=x\r\n";

    const QByteArray hugeValue = "[General]\r\nk=" + QByteArray(1 << 20, 'v') + "\r\n";
    QTest::newRow("1 MB value") << hugeValue << "k" << QString(1 << 20, 'v')
                                << hugeValue + "New=x\r\n";

    QTest::newRow("no final line end") << QByteArray("[General]\r\nk=3") << "k"
                                       << "3" << QByteArray("[General]\r\nk=3\r\nNew=x\r\n");

    // sizeof minus 1 drops only the literal's closing NUL and keeps the ones inside it; without
    // the explicit length the array would stop at the first NUL.
    static const char nulRaw[] = "[General]\r\nk=4\0\0tail\r\n\0\0\0\r\nj=5";
    const QByteArray nuls(nulRaw, sizeof(nulRaw) - 1);
    QTest::newRow("NUL bytes") << nuls << "j"
                               << "5" << nuls + "\r\nNew=x\r\n";

    // With no header, New=x goes into a new [General] after CR LF.
    QTest::newRow("only NUL bytes") << QByteArray(100, '\0') << QString() << QString()
                                    << QByteArray(100, '\0') + "\r\n[General]\r\nNew=x\r\n";

    // "[General" has no ], so it is no header: k stays unreadable and a real [General] is
    // appended.
    QTest::newRow("unterminated header")
        << QByteArray("[General\r\nk=6\r\n") << QString() << QString()
        << QByteArray("[General\r\nk=6\r\n[General]\r\nNew=x\r\n");
}

void tst_clsIniFile::corruptFileNeverCrashes()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, readable);
    QFETCH(QString, value);
    QFETCH(QByteArray, afterPut);
    writeBytes(path(), file);
    clsIniFile ini(path());
    // Every row must get through reads of missing keys, GetSections and GetSectEntries before the
    // write.
    QCOMPARE(ini.GetInt("missing", 42), qint16(42));
    QCOMPARE(ini.GetString("missing", "d"), QString("d"));
    ini.GetSections();
    ini.GetSectEntries();
    if (!readable.isEmpty())
        QCOMPARE(ini.GetString(readable, "<default>"), value);
    QCOMPARE(ini.PutString("New", "x"), qint16(1));
    QCOMPARE(readBytes(path()), afterPut);
    QCOMPARE(ini.GetString("New", ""), QString("x"));
}

void tst_clsIniFile::unreadablePathFailsWithoutDamage()
{
    // A folder where the file should be: nothing can be read or written, and
    // nothing is lost.
    QVERIFY(QDir(m_dir->path()).mkdir("NCOrvex.INI"));
    // Reads fall back to the default, the write returns 0 with a reason, and the folder is left in
    // place.
    clsIniFile ini(path());
    QCOMPARE(ini.GetInt("k", 7), qint16(7));
    QCOMPARE(ini.PutInt("k", 1), qint16(0));
    QVERIFY2(ini.LastError().startsWith(QStringLiteral("The setting \"k\" was not written to ")),
             qPrintable(ini.LastError()));
    QVERIFY(QFileInfo(path()).isDir());
    QCOMPARE(ini.GetSections(), QString());
}

void tst_clsIniFile::writeWaitsForAHeldLockOnlySoLong()
{
    // Another program is in the middle of its change (a lock held by a
    // running program is never stale, whatever its age): the write fails
    // after the wait, says why, and changes nothing.
    const QByteArray before = "[General]\r\nBaudrate=3\r\n";
    writeBytes(path(), before);
    QLockFile other(path() + ".lock");
    QVERIFY(other.tryLock(0));
    // The first value is how long a write waits for the lock, in ms, as the message below shows;
    // the 150 ms wait makes the held lock older than the second value, 100, so age alone must not
    // free a lock that a running program holds.
    clsIniFile::setLockTimes(300, 100);
    clsIniFile ini(path());
    QTest::qWait(150);
    // Results are saved before the times are restored and before any comparison, because a failing
    // QCOMPARE returns at once and would otherwise leave the short times set for later tests.
    const qint16 put = ini.PutInt("Baudrate", 4);
    const QString why = ini.LastError();
    // DeleteSection also fails on the lock and names the lock file in LastError.
    ini.DeleteSection();
    const QString whyDelete = ini.LastError();
    clsIniFile::setLockTimes(5000, 4000);
    QCOMPARE(put, qint16(0));
    const QString lockName = QDir::toNativeSeparators(path() + ".lock");
    QCOMPARE(why,
             QString("The setting \"Baudrate\" was not written to %1: another program held its "
                     "lock file %2 for over 300 ms.")
                 .arg(QDir::toNativeSeparators(path()), lockName));
    QVERIFY2(whyDelete.contains(lockName), qPrintable(whyDelete));
    QCOMPARE(readBytes(path()), before);

    other.unlock();
    // Set again so the write runs on General whatever DeleteSection left.
    ini.setSectionName("General");
    QCOMPARE(ini.PutInt("Baudrate", 4), qint16(1));
    QCOMPARE(readBytes(path()), QByteArray("[General]\r\nBaudrate=4\r\n"));
    // A successful write removes its own lock file.
    QVERIFY(!QFile::exists(path() + ".lock"));
}

void tst_clsIniFile::oldLockFromElsewhereIsTakenOver()
{
    // A lock file whose owner cannot be asked (a program on another machine
    // sharing the folder, which crashed) counts as left behind once it is
    // old enough.
    writeBytes(path(), "[General]\r\nBaudrate=3\r\n");
    const QString lockName = path() + ".lock";
    writeBytes(lockName, "4242\nNCOrvex\nanother-machine\n");
    {
        QFile lock(lockName);
        QVERIFY(lock.open(QIODevice::ReadWrite));
        // Backdating by an hour puts the lock well past the age of 4000 that
        // writeWaitsForAHeldLockOnlySoLong restores.
        QVERIFY(lock.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
    }
    clsIniFile ini(path());
    // The write takes over the old lock, succeeds and removes the lock file when done.
    QCOMPARE(ini.PutInt("Baudrate", 4), qint16(1));
    QCOMPARE(ini.GetInt("Baudrate", 0), qint16(4));
    QVERIFY(!QFile::exists(lockName));
}

void tst_clsIniFile::defaultPathBesideExecutable()
{
    // The test's build folder is writable, so the file lies beside the test
    // program and is named after it.
    const QString expected = QCoreApplication::applicationDirPath() + "/tst_clsIniFile.INI";
    // With no arguments, defaultPath uses the executable's folder and base name, with .INI
    // appended.
    QCOMPARE(clsIniFile::defaultPath(), expected);
    // The default constructor takes that path and section General.
    clsIniFile ini;
    QCOMPARE(ini.FullPath(), expected);
    QCOMPARE(ini.SectionName(), QString("General"));
    QCOMPARE(ini.FileName(), QString("TST_CLSINIFILE.INI"));
}

void tst_clsIniFile::defaultPathFallsBackToTheUserFolder()
{
    // An installed program's folder that cannot take the file (here: not a
    // folder at all) sends it to the per-user configuration folder.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // Pointing XDG_CONFIG_HOME into the temporary folder makes GenericConfigLocation resolve
    // there, which the next comparison checks.
    qputenv("XDG_CONFIG_HOME", path("config").toLocal8Bit());
    const QString userDir =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/NCOrvex";
    QCOMPARE(userDir, path("config/NCOrvex"));
    // A folder that does not exist cannot take the file, so defaultPath returns a path in the user
    // folder built from the program name given.
    const QString fallback = clsIniFile::defaultPath(path("no such folder"), "NCOrvex");
    QCOMPARE(fallback, userDir + "/NCOrvex.INI");
    // defaultPath also creates that user folder.
    QVERIFY(QFileInfo(userDir).isDir());
    // A usable folder keeps the file in it.
    QCOMPARE(clsIniFile::defaultPath(m_dir->path(), "NCOrvex"), path("NCOrvex.INI"));
    // A blank program name gives an empty path.
    QCOMPARE(clsIniFile::defaultPath(m_dir->path(), "  "), QString());
    // Restores the variable, or unsets it if it was unset before, so later code sees the original
    // environment.
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
}

// Runs the tests without a GUI application object; the .moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_clsIniFile)
#include "tst_clsIniFile.moc"
