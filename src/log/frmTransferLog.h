#pragma once

#include "log/TransferLog.h"

#include <QFileSystemWatcher>
#include <QWidget>

#include <functional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// View > Transfer Log: the log's records, newest first, filtered by a text
// and by how they ended, a record's details, and export to CSV. It reads
// the file again whenever it changes, so a transfer run by ncorvex-link
// shows up as one of the editor's does.
class frmTransferLog : public QWidget
{
    Q_OBJECT
public:
    // `askExportPath` asks where the CSV goes; empty: not exported.
    frmTransferLog(TransferLog log, std::function<QString(QWidget *)> askExportPath,
                   QWidget *parent = nullptr);

    // Reads the log again and shows what the filters let through.
    void reload();
    // The records on show, newest first.
    const QList<TransferRecord> &shown() const { return m_shown; }
    // The records on show as CSV: a header of the field names, then a row a
    // record. A cell a spreadsheet would take for a formula is quoted as text.
    QByteArray csv() const;

    QLineEdit *filterText() const { return m_filter; }
    QComboBox *resultChoice() const { return m_result; }
    QTableWidget *table() const { return m_table; }
    QPlainTextEdit *details() const { return m_details; }
    QPushButton *exportButton() const { return m_export; }

signals:
    // The CSV could not be written: why, for the operator.
    void exportFailed(const QString &reason);

private:
    void applyFilter();
    void showDetails();
    void exportCsv();
    void watchFile();

    TransferLog m_log;
    std::function<QString(QWidget *)> m_askExportPath;
    QList<TransferRecord> m_all; // oldest first, as stored
    QList<TransferRecord> m_shown;
    QLineEdit *m_filter;
    QComboBox *m_result;
    QTableWidget *m_table;
    QPlainTextEdit *m_details;
    QPushButton *m_export;
    QFileSystemWatcher m_watcher;
};
