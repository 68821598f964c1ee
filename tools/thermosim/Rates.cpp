#include "Rates.h"

#include <array>
#include <utility>

namespace thermosim {

namespace {

// Rates above 38400 are not POSIX, hence the guards.
constexpr std::pair<speed_t, unsigned> StandardRates[] = {
    {B50, 50},         {B75, 75},     {B110, 110},   {B134, 134},     {B150, 150},
    {B200, 200},       {B300, 300},   {B600, 600},   {B1200, 1200},   {B1800, 1800},
    {B2400, 2400},     {B4800, 4800}, {B9600, 9600}, {B19200, 19200}, {B38400, 38400},
#ifdef B57600
    {B57600, 57600},
#endif
#ifdef B115200
    {B115200, 115200},
#endif
#ifdef B230400
    {B230400, 230400},
#endif
#ifdef B460800
    {B460800, 460800},
#endif
#ifdef B921600
    {B921600, 921600},
#endif
};

}  // namespace

speed_t SpeedOf(unsigned baud)
{
    for (const auto& [value, number] : StandardRates) {
        if (number == baud) return value;
    }
    return B0;
}

unsigned BaudOf(speed_t speed)
{
    for (const auto& [value, baud] : StandardRates) {
        if (value == speed) return baud;
    }
    return 0;
}

bool IsStandardBaud(unsigned baud)
{
    for (const auto& entry : StandardRates) {
        if (entry.second == baud) return true;
    }
    return false;
}

std::optional<unsigned> BaudForCode(unsigned char code)
{
    constexpr std::array<unsigned, 3> ByCode = {38400, 57600, 115200};
    if (code < ByCode.size()) return ByCode[code];
    return std::nullopt;
}

}  // namespace thermosim
