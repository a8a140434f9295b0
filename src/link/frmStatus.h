#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;
class TransferStatus;

// The small always-on-top window every transfer shows. It follows a
// TransferStatus: shows and hides with it, draws its labels and bar, and
// turns Cancel (or Escape, or the close box) into TransferStatus::cancel().
// It is hidden, never closed, between transfers; its one-second timer runs
// while hidden, as the transfer's clock does.
class frmStatus : public QDialog
{
    Q_OBJECT
public:
    explicit frmStatus(TransferStatus *status, QWidget *parent = nullptr);

    TransferStatus *status() const { return m_status; }

    // Controls, named as the window's own layout names them (for tests).
    QLabel *lblProtocol = nullptr;
    QLabel *lblStatus = nullptr;
    QLabel *lblTime = nullptr;
    QLabel *lblBPS = nullptr;
    QLabel *lblBytes = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QPushButton *Cancel = nullptr;
    QTimer Timer1;

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void drawLabels();
    void followVisibility(bool visible);

    TransferStatus *m_status;
};
