#pragma once

#include <QString>
#include <array>

// Which device each of COM 1 to COM 4 reaches. Shared by the CNC port and
// the options dialog's test port.
class PortMap
{
public:
    PortMap();
    static QString defaultDevice(int com);
    // com 1 to 4; anything else gives an empty text.
    QString device(int com) const;
    void setDevice(int com, const QString &path);

private:
    std::array<QString, 4> m_devices;
};
