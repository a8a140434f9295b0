#include "link/SerialDevicePlatform.h"

#include <windows.h>

namespace SerialDevicePlatform
{

qint64 writeNow(qintptr, const char *, qint64)
{
    return 0; // QSerialPort's overlapped writes do the work here
}

int osOutputQueue(qintptr handle)
{
    DWORD errors = 0;
    COMSTAT status = {};
    if (!::ClearCommError(reinterpret_cast<HANDLE>(handle), &errors, &status))
        return 0;
    return int(status.cbOutQue);
}

bool resumeOnlyOnXon(qintptr handle, QString *reason)
{
    // The Windows driver resumes only on XON unless fTXContinueOnXoff is
    // set, which Qt leaves clear; nothing to change.
    Q_UNUSED(handle);
    Q_UNUSED(reason);
    return true;
}

bool lockDevice(qintptr)
{
    // A Windows serial port is opened for exclusive access already.
    return true;
}

bool accessDenied(const QString &device)
{
    // Windows reports a refused open as "in use"; there is no separate
    // permission to check beforehand.
    Q_UNUSED(device);
    return false;
}

QByteArray presetLine(const QString &device, const Line &line, bool *held)
{
    *held = false;
    // Nothing to do: closing leaves the bytes already handed to the driver
    // to go out at the rate they were queued at.
    Q_UNUSED(device);
    Q_UNUSED(line);
    return QByteArray();
}

void restoreLine(const QString &device, const QByteArray &previous)
{
    Q_UNUSED(device);
    Q_UNUSED(previous);
}

bool lineGone(qintptr handle)
{
    // Qt reports an error on Windows only when the driver failed.
    Q_UNUSED(handle);
    return true;
}

void drainOutput(qintptr handle, int maxMs)
{
    const ULONGLONG until = ::GetTickCount64() + ULONGLONG(maxMs);
    while (osOutputQueue(handle) > 0 && ::GetTickCount64() < until)
        ::Sleep(1);
}

} // namespace SerialDevicePlatform
