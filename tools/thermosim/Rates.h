// Line rates as baud numbers, so the rate the program set and the
// simulator's own rate compare whatever the platform's speed_t encoding.
#pragma once

#include <termios.h>
#include <optional>

namespace thermosim {

// 0 when the value is no standard rate (or the line is hung up, B0).
unsigned BaudOf(speed_t speed);

bool IsStandardBaud(unsigned baud);

// B0 when the baud number is no standard rate.
speed_t SpeedOf(unsigned baud);

// The device's rate command codes; other codes are not understood.
std::optional<unsigned> BaudForCode(unsigned char code);

}  // namespace thermosim
