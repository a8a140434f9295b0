#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One transfer with the control as it ended. The JSON names of the fields
// (in the comments) are read by scripts: fields may be added, never renamed.
struct TransferRecord {
    QDateTime start, end; // "start", "end": ISO 8601 with the local offset
    QString source;       // "source": "editor" or "cli"
    QString operation;    // "operation": "send", "dnc", "receive"
    QString protocol;     // "protocol": "xonxoff", "xmodem", "rs422"
    QString port;         // "port": "COM1"...
    QString device;       // "device": what the port reaches
    QString program;      // "program": the file's path; null when none
    qint64 size = -1;     // "size": of the program as prepared; null when unknown
    QString sha256;       // "sha256": lower-case hex of those bytes; null when unknown
    qint64 bytes = 0;     // "bytes": sent or received
    int passes = 1;       // "passes": the passes asked for
    QString startBlock;   // "start_block": null when none
    QString result;       // "result": "complete", "cancelled", "cancelled_by_control", "failed"
    QString message;      // "message": what the operator was told last
    std::optional<double> xoffSeconds, xoffLongestSeconds; // "xoff_s", "xoff_longest_s"
    std::optional<double> rateCps;                         // "rate_cps"
    // As read from the log: the line as stored, with any fields a newer
    // program added.
    QByteArray stored;

    // One line of JSON, without its line end.
    QByteArray toJson() const;
    // Nothing for a line that is not a whole record (a torn last line).
    static std::optional<TransferRecord> fromJson(QByteArrayView line);
    double seconds() const { return start.msecsTo(end) / 1000.0; }
};

// The transfer log: JSON Lines, one record a line, appended by the editor
// and by ncorvex-link alike. Each record goes out in one write to a file
// opened for appending, so records written at once by two programs never
// mix, and a record begins on a line of its own even after a crash left a
// torn line behind. Once the file passes RollOverBytes it is renamed with
// the time of the change and a new one begun: no record is ever rewritten.
class TransferLog
{
public:
    static constexpr qint64 RollOverBytes = 8 * 1024 * 1024;

    explicit TransferLog(QString path, qint64 rollOverBytes = RollOverBytes)
        : m_path(std::move(path)), m_rollOver(rollOverBytes)
    {
    }
    QString path() const { return m_path; }

    // Where the log of a program using the settings file `settingsPath`
    // lives: the per-user data folder when the settings are the per-user
    // ones (an installed program), the settings file's own folder otherwise.
    static QString besideSettings(const QString &settingsPath);

    // False, with the reason in *error, when the record could not be written.
    bool append(const TransferRecord &record, QString *error = nullptr) const;
    // Every whole record, oldest first, from the files rolled over and the
    // current one (the newest `newestFiles` of them, when not -1); records
    // that ended before `since` are left out.
    QList<TransferRecord> read(const QDateTime &since = QDateTime(), int newestFiles = -1) const;
    // The log's files, oldest first.
    QStringList files() const;

private:
    void rollOverIfFull() const;

    QString m_path;
    qint64 m_rollOver;
};
