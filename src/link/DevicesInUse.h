#pragma once

#include <QString>

// The serial devices that the ports of this program hold open, and for
// what. The CNC link and the options dialog's test port may name the same
// device; whichever comes second is refused with a message that says who
// holds it, instead of the operating system's bare "busy" (or, where the
// system lets a device be opened twice, two operations mixing their bytes).
namespace DevicesInUse
{
// What holds `device` open, other than `self` (e.g. "a transfer to the
// control"); empty when nothing else does.
QString holder(const QString &device, const void *self = nullptr);
// The message for a refused start: names the device and its holder; empty
// when nothing other than `self` holds the device.
QString refusal(const QString &device, const void *self = nullptr);
void hold(const QString &device, const void *owner, const QString &user);
void release(const void *owner);
} // namespace DevicesInUse
