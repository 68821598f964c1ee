#include "LineSettings.h"

namespace {

struct Speed {
    DWORD rate;
    speed_t code;
};

constexpr Speed Speeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool SpeedCode(DWORD rate, speed_t& code)
{
    for (const Speed& speed : Speeds) {
        if (speed.rate == rate) {
            code = speed.code;
            return true;
        }
    }
    return false;
}

DWORD SpeedRate(speed_t code)
{
    for (const Speed& speed : Speeds) {
        if (speed.code == code) {
            return speed.rate;
        }
    }
    return 0;
}

tcflag_t SizeFlag(BYTE byteSize)
{
    switch (byteSize) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

BYTE SizeBits(tcflag_t cflag)
{
    switch (cflag & CSIZE) {
        case CS5:
            return 5;
        case CS6:
            return 6;
        case CS7:
            return 7;
        default:
            return 8;
    }
}

}  // namespace

bool DcbToTermios(const DCB& dcb, termios& settings)
{
    speed_t code = B0;
    if (!SpeedCode(dcb.BaudRate, code) || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > EVENPARITY ||
        (dcb.StopBits != ONESTOPBIT && dcb.StopBits != TWOSTOPBITS) || dcb.fDtrControl > DTR_CONTROL_ENABLE ||
        dcb.fRtsControl > RTS_CONTROL_HANDSHAKE) {
        return false;
    }
    termios next = settings;
    next.c_iflag &= ~(BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXANY | IXON | IXOFF | INPCK);
    next.c_oflag &= ~OPOST;
    next.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE | ICANON | ISIG | IEXTEN);
    next.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    next.c_cflag |= CLOCAL | CREAD | SizeFlag(dcb.ByteSize);
    // The program reads only what is already queued, so a read must never wait.
    next.c_cc[VMIN] = 0;
    next.c_cc[VTIME] = 0;
    if (dcb.Parity != NOPARITY) {
        next.c_cflag |= PARENB;
    }
    if (dcb.Parity == ODDPARITY) {
        next.c_cflag |= PARODD;
    }
    if (dcb.StopBits == TWOSTOPBITS) {
        next.c_cflag |= CSTOPB;
    }
    if (dcb.fParity) {
        next.c_iflag |= INPCK;
    }
    // Linux has one flag for both directions of hardware flow control.
    if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) {
        next.c_cflag |= CRTSCTS;
    }
    if (dcb.fOutX) {
        next.c_iflag |= IXON;
    }
    if (dcb.fInX) {
        next.c_iflag |= IXOFF;
    }
    if (::cfsetispeed(&next, code) != 0 || ::cfsetospeed(&next, code) != 0) {
        return false;
    }
    settings = next;
    return true;
}

void TermiosToDcb(const termios& settings, DWORD dtrControl, DWORD rtsControl, DCB& dcb)
{
    const tcflag_t cflag = settings.c_cflag;
    const tcflag_t iflag = settings.c_iflag;
    dcb.BaudRate = SpeedRate(::cfgetospeed(&settings));
    dcb.fBinary = 1;
    dcb.ByteSize = SizeBits(cflag);
    dcb.Parity = (cflag & PARENB) == 0 ? NOPARITY : (cflag & PARODD) != 0 ? ODDPARITY : EVENPARITY;
    dcb.StopBits = (cflag & CSTOPB) != 0 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fParity = (iflag & INPCK) != 0;
    dcb.fOutxCtsFlow = (cflag & CRTSCTS) != 0;
    dcb.fRtsControl = (cflag & CRTSCTS) != 0 ? RTS_CONTROL_HANDSHAKE : rtsControl;
    dcb.fDtrControl = dtrControl;
    dcb.fOutX = (iflag & IXON) != 0;
    dcb.fInX = (iflag & IXOFF) != 0;
    dcb.XonChar = static_cast<char>(settings.c_cc[VSTART]);
    dcb.XoffChar = static_cast<char>(settings.c_cc[VSTOP]);
    dcb.EofChar = static_cast<char>(settings.c_cc[VEOF]);
}
