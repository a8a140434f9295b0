/*
 * Shows the transfer log in a window. reload reads the two newest log files into m_all, and
 * applyFilter copies the matching records, newest first, into m_shown and rebuilds the table from
 * it. showDetails and csv both work from m_shown by row. A file system watcher on the log file and
 * its folder calls reload on every change, so the view follows new records and roll-overs. Export
 * asks for a path through the supplied callback and writes the shown rows as CSV.
 */
#include "log/frmTransferLog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace
{
// These match the result values that TransferRecorder::finish writes.
const QStringList Results = {QStringLiteral("complete"), QStringLiteral("cancelled"),
                             QStringLiteral("cancelled_by_control"), QStringLiteral("failed")};

QString duration(const TransferRecord &r)
{
    // The value is rounded and clamped at zero: 3725.4 seconds gives "1:02:05", and an end before
    // the start gives "0:00:00".
    const qint64 s = qMax<qint64>(0, qRound64(r.seconds()));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// A leading =, +, -, @, tab or carriage return gets an apostrophe. Any cell containing a comma,
// quote or line break, or starting with that apostrophe, is then quoted with inner quotes doubled,
// so =A1 becomes "'=A1".
QString csvCell(QString text)
{
    // A program name like "=HYPERLINK(...)" must stay a name in a spreadsheet.
    if (!text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front()))
        text.prepend(QLatin1Char('\''));
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
        text.startsWith(QLatin1Char('\''))) {
        text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        text = QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}
} // namespace

frmTransferLog::frmTransferLog(TransferLog log, std::function<QString(QWidget *)> askExportPath,
                               QWidget *parent)
    : QWidget(parent, Qt::Window), m_log(std::move(log)), m_askExportPath(std::move(askExportPath)),
      m_filter(new QLineEdit(this)), m_result(new QComboBox(this)), m_table(new QTableWidget(this)),
      m_details(new QPlainTextEdit(this)), m_export(new QPushButton(tr("Export CSV..."), this))
{
    setWindowTitle(tr("Transfer Log"));
    setObjectName(QStringLiteral("frmTransferLog"));
    m_filter->setObjectName(QStringLiteral("filter"));
    m_filter->setPlaceholderText(tr("Filter: program, port, message..."));
    m_filter->setClearButtonEnabled(true);
    m_result->setObjectName(QStringLiteral("result"));
    // The empty data of this entry is what applyFilter treats as "no result filter".
    m_result->addItem(tr("All results"), QString());
    for (const QString &r : Results)
        m_result->addItem(r, r);
    m_export->setObjectName(QStringLiteral("export"));

    m_table->setObjectName(QStringLiteral("records"));
    m_table->setColumnCount(7);
    m_table->setHorizontalHeaderLabels({tr("When"), tr("Machine/Port"), tr("Program"),
                                        tr("Operation"), tr("Result"), tr("Bytes"),
                                        tr("Duration")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_details->setObjectName(QStringLiteral("details"));
    m_details->setReadOnly(true);

    auto *top = new QHBoxLayout;
    top->addWidget(m_filter, 1);
    top->addWidget(m_result);
    top->addWidget(m_export);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_table);
    split->addWidget(m_details);
    split->setStretchFactor(0, 3);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);
    auto *where = new QLabel(QDir::toNativeSeparators(m_log.path()), this);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(where);
    resize(820, 520);

    connect(m_filter, &QLineEdit::textChanged, this, &frmTransferLog::applyFilter);
    // Changing the filter only refilters m_all; the log is not read again.
    connect(m_result, &QComboBox::currentIndexChanged, this, &frmTransferLog::applyFilter);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &frmTransferLog::showDetails);
    connect(m_export, &QPushButton::clicked, this, &frmTransferLog::exportCsv);
    // The file is replaced when it rolls over and may not exist yet: its
    // folder is watched too.
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &frmTransferLog::reload);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &frmTransferLog::reload);
    reload();
}

void frmTransferLog::watchFile()
{
    const QString folder = QFileInfo(m_log.path()).absolutePath();
    // A path is added only when it exists and is not watched yet, because this runs after every
    // reload.
    if (!m_watcher.directories().contains(folder) && QFileInfo::exists(folder))
        m_watcher.addPath(folder);
    if (!m_watcher.files().contains(m_log.path()) && QFileInfo::exists(m_log.path()))
        m_watcher.addPath(m_log.path());
}

void frmTransferLog::reload()
{
    // The window reads again at every change: the current file and the one
    // rolled over last (8 to 16 MB) keep that quick however old the log;
    // ncorvex-link log reads them all.
    m_all = m_log.read(QDateTime(), 2);
    // Watching is renewed after each read, so a log file created after a roll-over, or by the
    // first record, is watched from then on.
    watchFile();
    applyFilter();
}

void frmTransferLog::applyFilter()
{
    const QString text = m_filter->text().trimmed();
    const QString result = m_result->currentData().toString();
    m_shown.clear();
    // read returns records oldest first, so walking backward lists the newest first.
    for (auto r = m_all.crbegin(); r != m_all.crend(); ++r) {
        if (!result.isEmpty() && r->result != result)
            continue;
        // The text is matched, ignoring case, against the record's whole JSON line, so it can
        // match any field, including the hash and the message.
        if (!text.isEmpty() && !QString::fromUtf8(r->toJson()).contains(text, Qt::CaseInsensitive))
            continue;
        m_shown << *r;
    }
    // Table rows follow the order of m_shown exactly, and showDetails relies on that to find a
    // row's record.
    m_table->setRowCount(int(m_shown.size()));
    for (int row = 0; row < m_shown.size(); ++row) {
        const TransferRecord &r = m_shown.at(row);
        const QString machine =
            r.device.isEmpty() ? r.port : QStringLiteral("%1 (%2)").arg(r.port, r.device);
        const QStringList cells = {
            r.end.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            machine,
            r.program.isEmpty() ? QStringLiteral("-") : QDir::toNativeSeparators(r.program),
            QStringLiteral("%1 (%2)").arg(r.operation, r.protocol),
            r.result,
            QString::number(r.bytes),
            duration(r)};
        for (int c = 0; c < cells.size(); ++c)
            m_table->setItem(row, c, new QTableWidgetItem(cells.at(c)));
    }
    m_table->resizeColumnsToContents();
    // Details are cleared because the rows were rebuilt and no longer match the record that was
    // shown.
    m_details->clear();
}

void frmTransferLog::showDetails()
{
    const int row = m_table->currentRow();
    // With no current row, or an index past m_shown, the details stay empty.
    if (row < 0 || row >= m_shown.size()) {
        m_details->clear();
        return;
    }
    // The record's JSON is parsed again only so it can be printed indented.
    m_details->setPlainText(QString::fromUtf8(
        QJsonDocument::fromJson(m_shown.at(row).toJson()).toJson(QJsonDocument::Indented)));
}

QByteArray frmTransferLog::csv() const
{
    // The columns are the record's JSON field names, in the order toJson writes them.
    const QStringList fields = {
        "start",       "end",     "source",  "operation", "protocol",       "port",
        "device",      "program", "size",    "sha256",    "bytes",          "passes",
        "start_block", "result",  "message", "xoff_s",    "xoff_longest_s", "rate_cps"};
    QByteArray out = fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
    for (const TransferRecord &r : m_shown) {
        const QJsonObject o = QJsonDocument::fromJson(r.toJson()).object();
        QStringList row;
        for (const QString &f : fields) {
            const QJsonValue v = o.value(f);
            // Numbers print with up to 15 significant digits, so byte counts appear as whole
            // numbers rather than in exponent form; null values become empty cells.
            row << csvCell(v.isDouble() ? QString::number(v.toDouble(), 'g', 15) : v.toString());
        }
        // Each row ends in CRLF, the usual CSV line end.
        out += row.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    return out;
}

void frmTransferLog::exportCsv()
{
    // With no callback, or when it returns an empty path, nothing is written.
    const QString path = m_askExportPath ? m_askExportPath(this) : QString();
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    const QByteArray data = csv();
    // QSaveFile replaces the target only on commit, so a failed export leaves any existing file as
    // it was; the failure is reported through exportFailed together with the path.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        emit exportFailed(
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
}
