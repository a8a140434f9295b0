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
//
// Staying on top does not rest on a window manager, which a kiosk session
// may not have: the window raises itself above its owner window (the main
// window) whenever it shows, whenever the owner is activated or raised,
// and at each tick while the operator works in the owner or in it.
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
    // The embedded files of the transfer, beside Cancel; the full paths in
    // its tool tip.
    QLabel *lblEmbedded = nullptr;
    // The program, share, rate over the last seconds, time left, XOFF share,
    // pass and line.
    QLabel *lblLive = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QPushButton *Cancel = nullptr;
    QTimer Timer1;

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void drawLabels();
    void followVisibility(bool visible);
    void keepAbove();

    TransferStatus *m_status;
};
