#pragma once

// Baud rates and the termios speed codes that stand for them, one table for
// the serial port and the simulated control (POSIX only).
#include <termios.h>

#include <iterator>

namespace TermiosSpeed
{

struct Entry {
    int baud;
    speed_t code;
};

inline constexpr Entry kTable[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},     {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400},
};

// B0 for a rate the table does not know.
inline speed_t code(int baud)
{
    for (const Entry &e : kTable)
        if (e.baud == baud)
            return e.code;
    return B0;
}

// 0 for a code the table does not know.
inline int baud(speed_t code)
{
    for (const Entry &e : kTable)
        if (e.code == code)
            return e.baud;
    return 0;
}

} // namespace TermiosSpeed
