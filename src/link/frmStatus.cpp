#include "link/frmStatus.h"

#include "link/TransferStatus.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace
{
// The window's layout is drawn in twips (1/1440 inch).
int px(int twips, int dpi)
{
    return twips * dpi / 1440;
}
} // namespace

frmStatus::frmStatus(TransferStatus *status, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint),
      m_status(status)
{
    setWindowTitle(QStringLiteral("Transfer Status"));
    setModal(false);

    const int dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;
    auto place = [dpi](QWidget *w, int x, int y, int width, int height) {
        w->setGeometry(px(x, dpi), px(y, dpi), px(width, dpi), px(height, dpi));
    };

    auto *frame = new QGroupBox(QStringLiteral("Com Port Statistics"), this);
    place(frame, 240, 240, 4335, 1815);
    auto label = [&](int y, int width, const QString &text) {
        auto *l = new QLabel(text, frame);
        place(l, 240, y, width, 375);
        return l;
    };
    lblProtocol = label(360, 3975, QStringLiteral("Protocol: XON/XOFF"));
    lblStatus = label(600, 3855, QStringLiteral("Status: Sending Data To CNC"));
    lblTime = label(840, 3975, QStringLiteral("Total Time Of Transmission: 0: 00. 00"));
    lblBPS = label(1080, 3855, QStringLiteral("Avg. Bits Per Second: 0"));
    lblBytes = label(1320, 3855, QStringLiteral("Total Bytes Sent: 0"));

    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 100);
    ProgressBar->setTextVisible(false);
    place(ProgressBar, 240, 2280, 4215, 375);

    // The live figures, under the bar; the rows below move down to make room.
    lblLive = new QLabel(this);
    lblLive->setObjectName(QStringLiteral("lblLive"));
    place(lblLive, 240, 2760, 4455, 375);

    lblEmbedded = new QLabel(this);
    place(lblEmbedded, 240, 3240, 3480, 375);

    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    place(Cancel, 3840, 3240, 975, 375);
    Cancel->setAutoDefault(false);
    connect(Cancel, &QPushButton::clicked, this, &frmStatus::reject);

    setFixedSize(px(4875, dpi), px(3825, dpi));
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    drawLabels();
    ProgressBar->setValue(status->progress());
    ProgressBar->setEnabled(status->progressEnabled());
    setEnabled(status->isEnabled());

    connect(status, &TransferStatus::labelsChanged, this, &frmStatus::drawLabels);
    connect(status, &TransferStatus::progressChanged, ProgressBar, &QProgressBar::setValue);
    connect(status, &TransferStatus::progressEnabledChanged, ProgressBar, &QWidget::setEnabled);
    connect(status, &TransferStatus::enabledChanged, this, &QWidget::setEnabled);
    connect(status, &TransferStatus::visibleChanged, this, &frmStatus::followVisibility);

    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, status, &TransferStatus::tick);
    connect(&Timer1, &QTimer::timeout, this, &frmStatus::keepAbove);
    Timer1.start();
    if (parent)
        parent->installEventFilter(this);

    if (status->isVisible())
        show();
}

void frmStatus::drawLabels()
{
    lblStatus->setText(m_status->statusLabel());
    lblProtocol->setText(m_status->protocolLabel());
    lblTime->setText(m_status->timeLabel());
    lblBytes->setText(m_status->bytesLabel());
    lblBPS->setText(m_status->rateLabel());
    const QString live = m_status->liveLabel();
    lblLive->setText(lblLive->fontMetrics().elidedText(live, Qt::ElideMiddle, lblLive->width()));
    lblLive->setToolTip(live);
    // Elided to its place: a long list must not push Cancel aside.
    const QString embedded = m_status->embeddedLabel();
    lblEmbedded->setText(
        lblEmbedded->fontMetrics().elidedText(embedded, Qt::ElideRight, lblEmbedded->width()));
    lblEmbedded->setToolTip(m_status->embeddedFiles().join(QLatin1Char('\n')));
}

void frmStatus::followVisibility(bool visible)
{
    if (visible) {
        show();
        raise();
        // Keys reach Cancel (Escape) at once, with or without a window
        // manager to give the window the focus.
        activateWindow();
    } else {
        hide();
    }
}

void frmStatus::keepAbove()
{
    if (!isVisible())
        return;
    // Only while nothing else of the program is in front: a menu, a
    // question or another dialog the operator opened stays where it is.
    const QWidget *active = QApplication::activeWindow();
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget() ||
        (active && active != this && active != parentWidget()))
        return;
    raise();
}

bool frmStatus::eventFilter(QObject *watched, QEvent *event)
{
    // The owner window comes to the front when the operator clicks it, or
    // when anything raises, shows or restores it; the status window goes
    // back above it once that restacking has gone out.
    if (watched == parentWidget() && isVisible()) {
        switch (event->type()) {
        case QEvent::WindowActivate:
        case QEvent::ZOrderChange:
        case QEvent::Show:
        case QEvent::WindowStateChange:
            QMetaObject::invokeMethod(this, &frmStatus::keepAbove, Qt::QueuedConnection);
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmStatus::reject()
{
    // Cancel and Escape: the transfer sees TransferCanceled at its next
    // poll; the window only hides.
    m_status->cancel();
    hide();
}

void frmStatus::closeEvent(QCloseEvent *event)
{
    // Closing the window while a transfer shows it (the close box, or the
    // main window closing) would otherwise leave the transfer running with
    // no way to stop it; it asks for the same stop as Cancel.
    if (isVisible()) {
        event->ignore();
        reject();
        return;
    }
    // Not QDialog's own handling: that would go through reject(), Cancel.
    event->accept();
}
