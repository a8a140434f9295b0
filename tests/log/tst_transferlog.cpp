/*
 * Checks the transfer log, which keeps one JSON object per line. A record must survive the round
 * trip through its JSON line under fixed key names. Reading skips a torn line without losing the
 * record written after it, and read() can drop records that ended before a given moment. Two
 * processes appending to one file at the same time must lose no record. A full file rolls over
 * into renamed files that are still read, and the log's path follows where the settings file
 * lives.
 */
#include "SharedPrograms.h"
#include "log/TransferLog.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Every field is set except the two hold figures, which stay unknown so the test can see them
// written as null. The message varies per call so records can be told apart.
TransferRecord sample(const QString &message = QStringLiteral("Transfer Complete"))
{
    TransferRecord r;
    r.start = QDateTime(QDate(2026, 12, 14), QTime(8, 30, 0, 250));
    // end lies 95 s after start; read(since) filters on this end time.
    r.end = r.start.addSecs(95);
    r.source = QStringLiteral("editor");
    r.operation = QStringLiteral("dnc");
    r.protocol = QStringLiteral("xmodem");
    r.port = QStringLiteral("COM2");
    r.device = QStringLiteral("/dev/ttyUSB0");
    // The path holds a space and double quotes, so the JSON line must escape them and read them
    // back unchanged.
    r.program = QStringLiteral("/shop/O1006 \"bracket\".nc");
    r.size = 43473;
    r.sha256 = QStringLiteral("a500c2bfcf9cfa40a493bbe50f53ead62f872abb3c2e25ad4962fa6db66761a2");
    r.bytes = 43520;
    r.passes = 3;
    r.startBlock = QStringLiteral("30");
    r.result = QStringLiteral("complete");
    r.message = message;
    r.rateCps = 458.1;
    return r;
}

} // namespace

class tst_TransferLog : public QObject
{
    Q_OBJECT
private slots:
    // Test mode points QStandardPaths at test locations, so the paths compared below are not the
    // user's real config and data folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void recordKeepsItsFieldsUnderTheirNames();
    void tornLastLineIsSkippedAndNeverBreaksTheNext();
    void twoProgramsAppendingAtOnceLoseNothing();
    void fullFileRollsOverAndIsStillRead();
    void logLivesBesideTheSettingsOrInTheUsersData();
};

void tst_TransferLog::recordKeepsItsFieldsUnderTheirNames()
{
    const TransferRecord r = sample();
    const QByteArray line = r.toJson();
    // The log is split on newlines, so one record must never span two lines.
    QVERIFY(!line.contains('\n'));
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    // Scripts rely on these names.
    QStringList names = o.keys();
    names.sort();
    QCOMPARE(names, (QStringList{"bytes", "device", "end", "message", "operation", "passes", "port",
                                 "program", "protocol", "rate_cps", "result", "sha256", "size",
                                 "source", "start", "start_block", "xoff_longest_s", "xoff_s"}));
    // The start time keeps its milliseconds in the text.
    QVERIFY2(o.value("start").toString().startsWith("2026-12-14T08:30:00.250"), line.constData());
    // What is not known is null, never a made-up zero.
    QVERIFY(o.value("xoff_s").isNull());

    const std::optional<TransferRecord> back = TransferRecord::fromJson(line);
    QVERIFY(back);
    QCOMPARE(back->start, r.start);
    QCOMPARE(back->end, r.end);
    QCOMPARE(back->program, r.program);
    QCOMPARE(back->sha256, r.sha256);
    QCOMPARE(back->size, r.size);
    QCOMPARE(back->passes, 3);
    QCOMPARE(back->startBlock, QStringLiteral("30"));
    QCOMPARE(back->rateCps.value_or(0), 458.1);
    QVERIFY(!back->xoffSeconds);

    // Nothing that is not a whole record.
    for (const QByteArray &bad : {line.left(line.size() / 2), QByteArray("[]"), QByteArray("{}"),
                                  QByteArray("\xff\xfe garbage")})
        QVERIFY2(!TransferRecord::fromJson(bad), bad.constData());
}

void tst_TransferLog::tornLastLineIsSkippedAndNeverBreaksTheNext()
{
    QTemporaryDir dir;
    const TransferLog log(dir.filePath("transfers.jsonl"));
    QVERIFY(log.append(sample("one")));
    {
        // A crash in the middle of someone's record.
        QFile f(log.path());
        QVERIFY(f.open(QIODevice::Append));
        // The fragment is 40 bytes with no newline at its end, as a record cut off mid-write would
        // leave it.
        f.write(sample("torn").toJson().left(40));
    }
    QVERIFY(log.append(sample("two")));
    const QList<TransferRecord> records = log.read();
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0).message, QStringLiteral("one"));
    QCOMPARE(records.at(1).message, QStringLiteral("two"));
    // Three line ends: the first record, the torn fragment closed off before the second append,
    // and the second record. The fragment is therefore a line of its own that read() skips, not
    // glued onto the next record.
    QCOMPARE(fileBytes(log.path()).count('\n'), 3);

    // Those that ended before a moment are left out.
    QCOMPARE(log.read(sample().end.addSecs(1)).size(), 0);
    // A record that ends exactly at the moment is kept; one second later both are left out.
    QCOMPARE(log.read(sample().end).size(), 2);
}

void tst_TransferLog::twoProgramsAppendingAtOnceLoseNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("transfers.jsonl");
    constexpr int Each = 1000;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        // Each child opens its own TransferLog on the same path, appends Each records and exits 1
        // if any append failed. _exit skips the exit handlers it inherited from the test process.
        children[c] = fork();
        QVERIFY(children[c] >= 0);
        if (children[c] == 0) {
            const TransferLog log(path);
            bool ok = true;
            for (int i = 0; i < Each; ++i)
                ok = log.append(sample(QStringLiteral("%1-%2").arg(c).arg(i))) && ok;
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        // Both children are reaped; a child's non-zero exit fails the test.
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const QList<TransferRecord> records = TransferLog(path).read();
    QCOMPARE(records.size(), 2 * Each);
    QSet<QString> seen;
    for (const TransferRecord &r : records)
        seen.insert(r.message);
    QCOMPARE(seen.size(), 2 * Each);
    // Two records never share a line (a line may be left empty when one
    // program looked at the end of the file while the other wrote).
    int lines = 0;
    for (const QByteArray &line : fileBytes(path).split('\n'))
        lines += !line.isEmpty();
    // Only non-empty lines are counted, because an empty line is allowed where the two writers
    // met.
    QCOMPARE(lines, 2 * Each);
}

void tst_TransferLog::fullFileRollsOverAndIsStillRead()
{
    QTemporaryDir dir;
    // All nine records have a one-digit message and so the same length, which makes the limit
    // exactly four records.
    const qint64 limit = 4 * sample("0").toJson().size();
    const TransferLog log(dir.filePath("transfers.jsonl"), limit);
    for (int i = 0; i < 9; ++i)
        QVERIFY(log.append(sample(QString::number(i))));
    // Never rewritten: each file holds whole records, the old ones renamed.
    const QStringList files = log.files();
    // Nine records at four per file give files of four, four and one record.
    QCOMPARE(files.size(), 3);
    // The live file comes last; read() goes through the files in this order, which gives messages
    // 0 to 8.
    QCOMPARE(files.last(), log.path());
    QStringList messages;
    for (const TransferRecord &r : log.read())
        messages << r.message;
    QCOMPARE(messages, (QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8"}));
    // The window keeps to the newest two files.
    messages.clear();
    // A null moment means no time filter; 2 keeps the newest two files, the one holding 4 to 7 and
    // the live one holding 8.
    for (const TransferRecord &r : log.read(QDateTime(), 2))
        messages << r.message;
    QCOMPARE(messages, (QStringList{"4", "5", "6", "7", "8"}));
    for (const QString &file : files)
        QVERIFY(QFileInfo(file).size() <= limit + sample().toJson().size() + 1);
}

void tst_TransferLog::logLivesBesideTheSettingsOrInTheUsersData()
{
    QTemporaryDir build;
    // A settings file in an ordinary folder puts the log in the same folder.
    QCOMPARE(TransferLog::besideSettings(build.filePath("NCOrvex.INI")),
             build.filePath("transfers.jsonl"));
    const QString userSettings =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        "/NCOrvex/NCOrvex.INI";
    // A settings file under the generic config location puts the log under the generic data
    // location, in the same subfolder.
    QCOMPARE(TransferLog::besideSettings(userSettings),
             QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                 "/NCOrvex/transfers.jsonl");
}

QTEST_GUILESS_MAIN(tst_TransferLog)
#include "tst_transferlog.moc"
