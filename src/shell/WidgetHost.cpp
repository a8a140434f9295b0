/*
 * Carries out the host's message and busy-cursor requests with Qt widgets. message maps the host's
 * icon and button sets onto a modal QMessageBox over the owner window, and maps the pressed button
 * back to an answer. message and setBusyCursor share the m_busy flag: the busy cursor is lifted
 * for the life of the box and set again afterwards.
 */
#include "shell/WidgetHost.h"

#include <QApplication>
#include <QMessageBox>

MsgAnswer WidgetHost::message(const QString &text, MsgIcon icon, MsgButtons buttons,
                              const QString &title)
{
    QMessageBox box(m_owner);
    box.setWindowTitle(title);
    box.setText(text);
    switch (icon) {
    case MsgIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case MsgIcon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case MsgIcon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    }
    switch (buttons) {
    case MsgButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MsgButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MsgButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case MsgButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    // A busy cursor must not hide that the program waits for an answer.
    const bool busy = m_busy;
    if (busy)
        setBusyCursor(false);
    // exec runs a nested event loop until the box closes.
    const int r = box.exec();
    if (busy)
        setBusyCursor(true);
    switch (r) {
    case QMessageBox::Ok:
        return MsgAnswer::Ok;
    case QMessageBox::Yes:
        return MsgAnswer::Yes;
    case QMessageBox::No:
        return MsgAnswer::No;
    case QMessageBox::Cancel:
        return MsgAnswer::Cancel;
    default:
        break;
    }
    // Closing a question with the window's close box is no Yes.
    return safestAnswer(buttons);
}

void WidgetHost::setBusyCursor(bool busy)
{
    // Repeated calls with the same state do nothing. This way each setOverrideCursor made here is
    // matched by exactly one restoreOverrideCursor.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
