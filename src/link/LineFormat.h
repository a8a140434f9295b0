#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The line settings as SerialPort::setSettings takes them,
// "baud,parity,data,stop" (e.g. "9600,e,7,1"), read the same way for every
// kind of port. Parity and stop bits are numbered as a device server's COM
// port option numbers them.
struct LineFormat {
    quint32 baud = 9600;
    quint8 dataBits = 8; // 5 to 8
    quint8 parity = 1;   // 1 none, 2 odd, 3 even, 4 mark, 5 space
    quint8 stopBits = 1; // 1 one, 2 two, 3 one and a half

    // Blanks around the parts and the case of the parity letter do not
    // matter; a rate above `maxBaud`, as any other text, is no line.
    static std::optional<LineFormat> parse(const QString &text, quint32 maxBaud);
};
