#pragma once

#include <QTimer>

class Host;
class TransferStatus;

// The status window of the command line: one line on a terminal, redrawn a
// few times a second while a transfer shows its status, with the bytes, the
// share done, the rate, the time gone and the time left.
class ProgressLine : public QObject
{
    Q_OBJECT
public:
    ProgressLine(TransferStatus &status, Host &host, QObject *parent = nullptr);
    ~ProgressLine() override;

    // Wipes the line (before a message, at the end).
    void clear();
    // The line as drawn now; exposed for its tests.
    static QString format(qint64 bytes, qint64 total, bool share, double seconds);

private:
    void draw();

    TransferStatus &m_status;
    Host &m_host;
    QTimer m_timer;
    double m_start = -1;
    bool m_drawn = false;
};
