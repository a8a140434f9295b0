#pragma once

#include <QList>
#include <QString>

// What an operator or a supporter needs to know about this installation:
// the program, the machine, the settings file and the serial ports.
namespace SystemReport
{

struct Port {
    QString device; // e.g. /dev/ttyUSB0 or COM3
    QString description;
    QString manufacturer;
    QString serialNumber;
};

struct Facts {
    QString version;
    QString build;
    QString os;
    QString qt;
    QString settingsPath;
    QList<Port> ports;
};

// The serial ports the machine has now.
QList<Port> availablePorts();
// This machine and Qt, with the program's own version, build and settings file.
Facts gather(const QString &version, const QString &build, const QString &settingsPath);
// The facts as plain text, one per line; blank port fields read "(none)".
QString text(const Facts &facts);

} // namespace SystemReport
