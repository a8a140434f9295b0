#pragma once

#include <QString>
#include <QtGlobal>

// What the serial device needs of the operating system beyond QSerialPort.
// One implementation per platform (SerialDevice_unix.cpp, SerialDevice_win.cpp),
// chosen by CMake; nothing else in the program touches these calls.
namespace SerialDevicePlatform
{

// Bytes the operating system still holds for sending on the open port; 0
// when it cannot tell.
int osOutputQueue(qintptr handle);

// With software flow control, let only XON resume output stopped by XOFF.
// Qt also allows any received byte to resume it, and a control that echoes
// or chatters would then overrun its own buffer. Returns false and sets
// *reason when the setting could not be made.
bool resumeOnlyOnXon(qintptr handle, QString *reason);

// True when the device file exists but this user may not read and write it.
bool accessDenied(const QString &device);

} // namespace SerialDevicePlatform
