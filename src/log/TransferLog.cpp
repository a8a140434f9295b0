/*
 * Appends transfer records to a JSON Lines file and reads them back. TransferRecord::toJson and
 * fromJson turn one record into one line and back. TransferLog::append first lets rollOverIfFull
 * rename a file that has reached its limit, then hands the line to appendBytes, which writes it
 * with a single append. files lists the renamed files and the current one in the order they were
 * written, and read parses them line by line, skipping any line that is not a whole record.
 */
#include "log/TransferLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace
{
const QString FileName = QStringLiteral("transfers.jsonl");

// An empty string is written as JSON null, so a missing device, program, hash or start block is
// stored as null rather than "".
QJsonValue text(const QString &s)
{
    return s.isEmpty() ? QJsonValue() : QJsonValue(s);
}

// A figure with no value is written as null; optionalNumber turns that null back into an empty
// optional when the line is read.
QJsonValue number(std::optional<double> v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}

// Pinning the local time to its own UTC offset makes the string end in that offset, for example
// "+02:00", so the stored time keeps both the wall-clock reading and its zone.
QString iso(const QDateTime &t)
{
    const QDateTime local = t.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// Only a JSON number gives a value; null, a missing key or a string all give nothing.
std::optional<double> optionalNumber(const QJsonValue &v)
{
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

// Writes all of `bytes` in one call where the system allows it: a record
// split over two writes could be cut by another program's record.
bool appendBytes(const QString &path, const QByteArray &record, QString *error)
{
#ifdef Q_OS_WIN
    // The file is opened for writing only, so its last byte is checked through a second, read-only
    // handle.
    QFile file(path);
    if (!file.open(QIODevice::Append)) {
        *error = file.errorString();
        return false;
    }
    QByteArray bytes = record;
    // A last byte that is not a newline means an earlier writer stopped mid-line; prepending one
    // keeps this record on a line of its own.
    if (file.size() > 0) {
        QFile reader(path);
        if (reader.open(QIODevice::ReadOnly) && reader.seek(file.size() - 1) &&
            reader.read(1) != "\n")
            bytes.prepend('\n');
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        *error = file.errorString();
        return false;
    }
    return true;
#else
    const QByteArray name = QFile::encodeName(path);
    // O_APPEND makes the system place each write at the current end, even when another process
    // appended in between; O_CREAT lets the first record create the file with mode 0644.
    const int fd = ::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    QByteArray bytes = record;
    // A crash may have left a torn line: the record starts on its own line.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    // Starting from a newline means an empty file, or one whose last byte cannot be read, gets no
    // extra line end.
    char last = '\n';
    if (size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n')
        bytes.prepend('\n');
    ssize_t n;
    // A write interrupted by a signal before it wrote anything returns -1 with EINTR and is tried
    // again; any other result ends the loop.
    do {
        n = ::write(fd, bytes.constData(), size_t(bytes.size()));
    } while (n < 0 && errno == EINTR);
    // errno is saved before close, which may overwrite it.
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    // A short count is a failure even when close succeeds; it gets its own message because errno
    // explains nothing in that case.
    if (n != bytes.size() || !closed) {
        *error = n < 0 ? QString::fromLocal8Bit(std::strerror(writeErrno))
                       : QStringLiteral("the record was written only in part");
        return false;
    }
    return true;
#endif
}
} // namespace

QByteArray TransferRecord::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("start"), iso(start));
    o.insert(QStringLiteral("end"), iso(end));
    o.insert(QStringLiteral("source"), source);
    o.insert(QStringLiteral("operation"), operation);
    o.insert(QStringLiteral("protocol"), protocol);
    o.insert(QStringLiteral("port"), port);
    o.insert(QStringLiteral("device"), text(device));
    o.insert(QStringLiteral("program"), text(program));
    // A size of -1 (unknown) becomes null. JSON numbers are doubles, so the 64-bit counts are
    // converted to double.
    o.insert(QStringLiteral("size"), size >= 0 ? QJsonValue(double(size)) : QJsonValue());
    o.insert(QStringLiteral("sha256"), text(sha256));
    o.insert(QStringLiteral("bytes"), double(bytes));
    o.insert(QStringLiteral("passes"), passes);
    o.insert(QStringLiteral("start_block"), text(startBlock));
    o.insert(QStringLiteral("result"), result);
    o.insert(QStringLiteral("message"), message);
    o.insert(QStringLiteral("xoff_s"), number(xoffSeconds));
    o.insert(QStringLiteral("xoff_longest_s"), number(xoffLongestSeconds));
    o.insert(QStringLiteral("rate_cps"), number(rateCps));
    // Compact output has no line breaks, so the record stays on one line of the log.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<TransferRecord> TransferRecord::fromJson(QByteArrayView line)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line.toByteArray(), &error);
    // A torn or broken line fails here, and read skips it instead of stopping.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    TransferRecord r;
    r.start = QDateTime::fromString(o.value(QStringLiteral("start")).toString(), Qt::ISODateWithMs);
    r.end = QDateTime::fromString(o.value(QStringLiteral("end")).toString(), Qt::ISODateWithMs);
    r.result = o.value(QStringLiteral("result")).toString();
    // start, end and result are required; a line without all three is not taken as a record.
    if (!r.start.isValid() || !r.end.isValid() || r.result.isEmpty())
        return std::nullopt;
    r.source = o.value(QStringLiteral("source")).toString();
    r.operation = o.value(QStringLiteral("operation")).toString();
    r.protocol = o.value(QStringLiteral("protocol")).toString();
    r.port = o.value(QStringLiteral("port")).toString();
    r.device = o.value(QStringLiteral("device")).toString();
    r.program = o.value(QStringLiteral("program")).toString();
    // A null or missing size falls back to -1, the same "unknown" that toJson writes as null;
    // passes falls back to 1 in the same way.
    r.size = qint64(o.value(QStringLiteral("size")).toDouble(-1));
    r.sha256 = o.value(QStringLiteral("sha256")).toString();
    r.bytes = qint64(o.value(QStringLiteral("bytes")).toDouble());
    r.passes = o.value(QStringLiteral("passes")).toInt(1);
    r.startBlock = o.value(QStringLiteral("start_block")).toString();
    r.message = o.value(QStringLiteral("message")).toString();
    r.xoffSeconds = optionalNumber(o.value(QStringLiteral("xoff_s")));
    r.xoffLongestSeconds = optionalNumber(o.value(QStringLiteral("xoff_longest_s")));
    r.rateCps = optionalNumber(o.value(QStringLiteral("rate_cps")));
    // The raw line is kept so that fields written by a newer program stay available to the reader.
    r.stored = line.toByteArray();
    return r;
}

QString TransferLog::besideSettings(const QString &settingsPath)
{
    const QString folder = QFileInfo(settingsPath).absolutePath();
    const QString userSettings =
        QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                        QStringLiteral("/NCOrvex"));
    // An empty path, or settings whose folder is the per-user settings folder, puts the log in the
    // per-user data folder, which is created here if it is missing. A settings file anywhere else
    // keeps the log beside it.
    if (settingsPath.isEmpty() || QDir::cleanPath(folder) == userSettings) {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                             QStringLiteral("/NCOrvex");
        QDir().mkpath(data);
        return data + QLatin1Char('/') + FileName;
    }
    return folder + QLatin1Char('/') + FileName;
}

bool TransferLog::append(const TransferRecord &record, QString *error) const
{
    QString why;
    // Rolling over before the write means the record goes into a file below the limit, or into the
    // full one when the roll-over did not happen.
    rollOverIfFull();
    const bool ok = appendBytes(m_path, record.toJson() + '\n', &why);
    // The reason is prefixed with the log path, for example "<path>: the record was written only
    // in part".
    if (!ok && error)
        *error = QStringLiteral("%1: %2").arg(m_path, why);
    return ok;
}

void TransferLog::rollOverIfFull() const
{
    // A missing file reports size 0, so it never rolls over.
    if (QFileInfo(m_path).size() < m_rollOver)
        return;
    // Two programs may find the file full at once: one renames it, the other
    // then finds the new one small.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    // The size is checked again under the lock: if another process renamed the file while this one
    // waited, the new file is small and nothing happens. If the lock is not taken within 2
    // seconds, the roll-over is skipped and the record goes into the full file.
    if (!lock.tryLock(2000) || QFileInfo(m_path).size() < m_rollOver)
        return;
    // Named so that their names sort as they were written; never over an
    // older one.
    const QFileInfo info(m_path);
    // The stamp is in UTC, has a fixed width and goes down to milliseconds, so the names sort in
    // time order.
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    // The three-digit counter separates files rolled over in the same millisecond, giving
    // transfers-<stamp>-000.jsonl, then -001, and so on; an existing name is never reused.
    for (int n = 0; n < 1000; ++n) {
        const QString rolled = QStringLiteral("%1/%2-%3-%4.%5")
                                   .arg(info.absolutePath(), info.completeBaseName(), stamp)
                                   .arg(n, 3, 10, QLatin1Char('0'))
                                   .arg(info.suffix());
        if (!QFileInfo::exists(rolled)) {
            QFile::rename(m_path, rolled);
            return;
        }
    }
}

QStringList TransferLog::files() const
{
    const QFileInfo info(m_path);
    QDir dir(info.absolutePath());
    // The pattern "<base>-*.<suffix>" matches only rolled-over files, and sorting by name puts
    // them in the order they were renamed.
    QStringList rolled = dir.entryList(
        {info.completeBaseName() + QStringLiteral("-*.") + info.suffix()}, QDir::Files, QDir::Name);
    for (QString &name : rolled)
        name = dir.filePath(name);
    // The current file goes last because it holds the newest records.
    if (info.exists())
        rolled << m_path;
    return rolled;
}

QList<TransferRecord> TransferLog::read(const QDateTime &since, int newestFiles) const
{
    QList<TransferRecord> records;
    QStringList paths = files();
    // A newestFiles of -1 keeps every file. With 5 files and newestFiles 2, mid(3) keeps the last
    // rolled-over file and the current one.
    if (newestFiles >= 0 && paths.size() > newestFiles)
        paths = paths.mid(paths.size() - newestFiles);
    for (const QString &path : std::as_const(paths)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        while (!file.atEnd()) {
            // Trimming removes the line end. Blank lines, such as one left by a newline prepended
            // after a torn line, are skipped.
            const QByteArray line = file.readLine().trimmed();
            if (line.isEmpty())
                continue;
            std::optional<TransferRecord> r = TransferRecord::fromJson(line);
            // An invalid since keeps every record. Otherwise the end time decides, so a transfer
            // that began before since but ended after it is kept.
            if (r && (!since.isValid() || r->end >= since))
                records << std::move(*r);
        }
    }
    return records;
}
