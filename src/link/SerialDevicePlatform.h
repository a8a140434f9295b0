#pragma once

#include <QByteArray>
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

// Writes what the open port's driver takes at once, without waiting, when
// it reports room for writing; returns the bytes taken (0 when it has no
// room now or the platform leaves writing to QSerialPort), -1 when the write
// failed.
qint64 writeNow(qintptr handle, const char *data, qint64 size);

// With software flow control, let only XON resume output stopped by XOFF.
// Qt also allows any received byte to resume it, and a control that echoes
// or chatters would then overrun its own buffer. Returns false and sets
// *reason when the setting could not be made.
bool resumeOnlyOnXon(qintptr handle, QString *reason);

// Takes an advisory lock on the open device that every copy of NCOrvex and
// ncorvex-link asks for, whatever name it opened the device by and whoever
// runs it (root passes the exclusive-open mode and a lock file is named
// after the path given, so neither stops a second open through a link).
// False when another open of the device holds the lock.
bool lockDevice(qintptr handle);

// True when the device file exists but this user may not read and write it.
bool accessDenied(const QString &device);

struct Line {
    qint32 baud = 9600;
    int dataBits = 8;
    char parity = 'n'; // n, e, o, m, s
    int stopBits = 1;  // 1 or 2
    bool xonXoff = false;
};

// Gives a device that nobody holds our line settings before QSerialPort
// opens it. QSerialPort puts back, at once, the settings it found when it
// closes; with ours found there, the last bytes ("BYE") never leave at a
// changed rate. A device another program holds is left alone. Returns the
// settings found (empty when nothing was changed), for restoreLine should
// the opening fail after all. *held becomes true when another open of the
// device holds its lock (lockDevice): the device must not be opened at all,
// as opening it sets its line.
QByteArray presetLine(const QString &device, const Line &line, bool *held);
void restoreLine(const QString &device, const QByteArray &previous);

// True when the line is gone (hung up or failed) rather than having had a
// passing hiccup: a read that found nothing after the far end flushed the
// line reports an error too.
bool lineGone(qintptr handle);

// Waits up to maxMs for the operating system's output queue to empty, so
// that closing does not cut off the last bytes on a real line.
void drainOutput(qintptr handle, int maxMs);

} // namespace SerialDevicePlatform
