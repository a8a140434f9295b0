// An installed program (marker in its folder) keeps its settings per user and
// finds its help pages from its folder; a build-folder run keeps both beside
// itself.
#include "TestTables.h"
#include "settings/Installation.h"
#include "settings/clsIniFile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class tst_installation : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void settingsGoToTheUserFolderOnceInstalled();
    void helpFile_data();
    void helpFile();

private:
    void write(const QString &relative, const QByteArray &text)
    {
        const QString path = m_dir->filePath(relative);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(text) == text.size());
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_installation::init()
{
    // init runs before each row of helpFile as well as before each test, so every row starts from
    // an empty temporary folder and no marker or page carries over.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_installation::settingsGoToTheUserFolderOnceInstalled()
{
    // The program folder is writable in both cases: only the marker decides.
    const QString program = m_dir->filePath("usr/lib/ncorvex");
    QVERIFY(QDir().mkpath(program));
    // Points the per-user folder into the temporary folder, so the installed case can be checked
    // without touching the real configuration.
    qputenv("XDG_CONFIG_HOME", m_dir->filePath("config").toLocal8Bit());
    QCOMPARE(clsIniFile::defaultPath(program, "NCOrvex"), program + "/NCOrvex.INI");
    QVERIFY(!Installation::isInstalled(program));

    write("usr/lib/ncorvex/installed.ini", "[Installed]\n");
    QVERIFY(Installation::isInstalled(program));
    QCOMPARE(clsIniFile::defaultPath(program, "NCOrvex"),
             m_dir->filePath("config/NCOrvex/NCOrvex.INI"));
    // Choosing the per-user path also creates its folder: the check runs after defaultPath alone.
    QVERIFY(QFileInfo(m_dir->filePath("config/NCOrvex")).isDir());
    // Unset here so the variable does not leak into later tests.
    qunsetenv("XDG_CONFIG_HOME");

    // A folder of that name is no marker.
    QVERIFY(QFile::remove(program + "/installed.ini"));
    QVERIFY(QDir().mkpath(program + "/installed.ini"));
    QVERIFY(!Installation::isInstalled(program));
}

void tst_installation::helpFile_data()
{
    // marker empty: no marker
    // expected: relative to the temporary folder
    addColumns<QByteArray, bool, QString>({"marker", "pagePresent", "expected"});

    // Help is resolved from the program folder: usr/lib/ncorvex joined with
    // ../../share/ncorvex/help/index.html gives usr/share/ncorvex/help/index.html, the path the
    // installed row expects; CR LF line endings are used here, LF in the other rows.
    const QByteArray layout = "[Installed]\r\nHelp=../../share/ncorvex/help/index.html\r\n";
    QTest::newRow("installed") << layout << true << "usr/share/ncorvex/help/index.html";
    // An empty marker makes helpFile write no marker file at all.
    QTest::newRow("not installed") << QByteArray() << true << QString();
    QTest::newRow("page missing") << layout << false << QString();
    QTest::newRow("no help key") << QByteArray("[Installed]\n") << true << QString();
    QTest::newRow("key in another section")
        << QByteArray("[Other]\nHelp=../../share/ncorvex/help/index.html\n") << true << QString();
    // The path exists but as a folder, since writing the page created it, and helpFile must still
    // return nothing.
    QTest::newRow("names a folder")
        << QByteArray("[Installed]\nHelp=../../share/ncorvex/help\n") << true << QString();
}

void tst_installation::helpFile()
{
    QFETCH(QByteArray, marker);
    QFETCH(bool, pagePresent);
    QFETCH(QString, expected);
    const QString program = m_dir->filePath("usr/lib/ncorvex");
    QVERIFY(QDir().mkpath(program));
    if (!marker.isEmpty())
        write("usr/lib/ncorvex/installed.ini", marker);
    if (pagePresent)
        write("usr/share/ncorvex/help/index.html", "<html><body>Help</body></html>");
    // An empty expected path stands for a null result rather than the bare temporary folder.
    QCOMPARE(Installation::helpFile(program),
             expected.isEmpty() ? QString() : m_dir->filePath(expected));
}

QTEST_GUILESS_MAIN(tst_installation)
#include "tst_installation.moc"
