/*
 * Checks that the transfer status window mirrors a TransferStatus model and turns the operator's
 * stop into a flag on that model. Each test gets a fresh model whose clock is a field the test
 * moves by hand, and a window built over that model. Model setters and show or hide calls drive
 * the window. The window's one-second timer, or direct sample and tick calls, draw the counters.
 * Each of the three stop gestures sets TransferCanceled and hides the window rather than
 * destroying it. The flag lasts until beginOperation is called.
 */
#include "link/TransferStatus.h"
#include "link/frmStatus.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

class tst_frmStatus : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void designLayout();
    void followsTheModel();
    void timerDrawsTheCounters();
    void stopRequests_data();
    void stopRequests();
    void closingWhileHiddenAsksNothing();

private:
    // The model's only clock, read through the lambda given in init, so a test decides exactly how
    // much time has passed.
    double m_now = 0;
    TransferStatus *m_status = nullptr;
    frmStatus *m_window = nullptr;
};

void tst_frmStatus::init()
{
    m_now = 50.2;
    // Moving m_now by 1 is exactly one second to the model, whatever the real clock does.
    m_status = new TransferStatus([this] { return m_now; });
    m_window = new frmStatus(m_status);
}

void tst_frmStatus::cleanup()
{
    // The window was built over the model, so it goes first, while the model it was handed still
    // exists.
    delete m_window;
    delete m_status;
}

void tst_frmStatus::designLayout()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Transfer Status"));
    QVERIFY(m_window->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(m_window->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(m_window->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(m_window->lblProtocol->text(), QStringLiteral("Protocol: XON/XOFF"));
    QCOMPARE(m_window->lblStatus->text(), QStringLiteral("Status: Sending Data To CNC"));
    QCOMPARE(m_window->lblTime->text(), QStringLiteral("Total Time Of Transmission: 0: 00. 00"));
    QCOMPARE(m_window->lblBPS->text(), QStringLiteral("Avg. Bits Per Second: 0"));
    QCOMPARE(m_window->lblBytes->text(), QStringLiteral("Total Bytes Sent: 0"));
    QCOMPARE(m_window->Cancel->text(), QStringLiteral("Cancel"));
    QCOMPARE(m_window->ProgressBar->maximum(), 100);
    QCOMPARE(m_window->Timer1.interval(), 1000);
    QVERIFY(m_window->Timer1.isActive());
    QVERIFY(!m_window->isVisible());

    // The window and its controls keep their places at the screen's DPI.
    const double dpi = m_window->logicalDpiY();
    // The width is set in twips at 1440 per inch: at 96 dpi, 4875 * 96 / 1440 = 325 pixels.
    QCOMPARE(m_window->width(), int(4875 * dpi / 1440));
    QVERIFY(m_window->Cancel->geometry().right() < m_window->width());
    QVERIFY(m_window->ProgressBar->geometry().bottom() < m_window->Cancel->geometry().top());
}

void tst_frmStatus::followsTheModel()
{
    m_status->setStatusLabel(QStringLiteral("Status: Receiving Data From CNC"));
    m_status->setProtocolLabel(QStringLiteral("Protocol: X Modem"));
    QCOMPARE(m_window->lblStatus->text(), QStringLiteral("Status: Receiving Data From CNC"));
    QCOMPARE(m_window->lblProtocol->text(), QStringLiteral("Protocol: X Modem"));

    m_status->show();
    QVERIFY(m_window->isVisible());
    m_status->setEnabled(false);
    QVERIFY(!m_window->isEnabled());
    m_status->setProgressEnabled(false);
    QVERIFY(!m_window->ProgressBar->isEnabled());
    m_status->hide();
    QVERIFY(!m_window->isVisible());
}

void tst_frmStatus::timerDrawsTheCounters()
{
    m_status->FileLength = 400;
    m_status->TotalBytes = 0;
    m_status->show();
    // TotalBytes is set after show, so the window cannot have drawn it yet: 300 of 400 bytes is
    // the 75 that the timer must draw.
    m_status->TotalBytes = 300;
    m_now += 1;
    // Timer1 fires once a second, so this waits on a real tick rather than calling one.
    QVERIFY(QTest::qWaitFor([&] { return m_window->ProgressBar->value() == 75; }, 3000));
    QCOMPARE(m_window->lblBytes->text(), QStringLiteral("Total Bytes Sent:  300"));
    QVERIFY(
        m_window->lblBPS->text().startsWith(QStringLiteral("Avg. Data Characters Per Second: ")));
    QCOMPARE(m_window->lblTime->text(), QStringLiteral("Total Time Of Transmission: 0: 00. 02"));
    QCOMPARE(m_window->lblLive->text(), QString()); // nothing followed yet

    // Followed: what left the port (the queue's 100 bytes have not), at the
    // rate it left, beside the labels above.
    int queued = 100;
    // 400 bytes counted with 100 still queued means 300 have left the port, 75%. The 100 still
    // queued, at 100 chars/s, give the one second left in the tooltip.
    TransferStatus::Following following;
    following.programName = QStringLiteral("O1006.NC");
    following.queued = [&queued] { return queued; };
    m_status->follow(following);
    m_status->TotalBytes = 400;
    m_now += 1;
    // Called directly, so the tooltip is checked without waiting for Timer1.
    m_status->sample();
    m_status->tick();
    QCOMPARE(m_window->lblLive->toolTip(),
             QStringLiteral("O1006.NC  75%  100 chars/s  0: 00. 01 left  XOFF 0% (longest 0.0 s)"));
    QCOMPARE(m_window->lblBytes->text(), QStringLiteral("Total Bytes Sent:  400"));
}

void tst_frmStatus::stopRequests_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << "button";
    QTest::newRow("Escape key") << "escape";
    QTest::newRow("close box") << "close";
}

void tst_frmStatus::stopRequests()
{
    QFETCH(QString, how);

    m_status->show();
    // Turned off first so that the check below shows a stop turns progress back on.
    m_status->setProgressEnabled(false);
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // Three routes to the same stop: button, Escape key and close box must all give the same
    // result.
    if (how == QLatin1String("button"))
        QTest::mouseClick(m_window->Cancel, Qt::LeftButton);
    else if (how == QLatin1String("escape"))
        QTest::keyClick(m_window, Qt::Key_Escape);
    else
        m_window->close();

    QVERIFY(m_status->TransferCanceled);
    QVERIFY(m_status->progressEnabled());
    QVERIFY(!m_status->isVisible());
    QVERIFY(!m_window->isVisible());
    // Hidden, not destroyed: shown again, it is the same window, and the
    // stop still holds until the next operation begins.
    m_status->show();
    QVERIFY(m_window->isVisible());
    QVERIFY(m_status->TransferCanceled);
    // Only the start of a new operation clears the stop.
    m_status->beginOperation();
    QVERIFY(!m_status->TransferCanceled);
}

void tst_frmStatus::closingWhileHiddenAsksNothing()
{
    // The main window closes its windows at the end, busy or not.
    m_window->close();
    // A close while hidden is not the operator stopping, so the flag stays clear.
    QVERIFY(!m_status->TransferCanceled);
    QVERIFY(!m_status->isVisible());
}

QTEST_MAIN(tst_frmStatus)
#include "tst_frmstatus.moc"
