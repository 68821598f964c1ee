#include "Pty.h"

#include "Rates.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace thermosim {

namespace {

[[noreturn]] void Fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

bool SetRaw(int fd, unsigned baud)
{
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return false;
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    const speed_t speed = SpeedOf(baud);
    return cfsetispeed(&settings, speed) == 0 && cfsetospeed(&settings, speed) == 0 &&
           tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

Pty::Pty()
{
    MasterFd = posix_openpt(O_RDWR | O_NOCTTY);
    if (MasterFd < 0) Fail("posix_openpt");
    try {
        if (grantpt(MasterFd) != 0) Fail("grantpt");
        if (unlockpt(MasterFd) != 0) Fail("unlockpt");
        const char* name = ptsname(MasterFd);
        if (!name) Fail("ptsname");
        PtsName = name;
        if (fcntl(MasterFd, F_SETFD, FD_CLOEXEC) != 0) Fail("fcntl FD_CLOEXEC");
        const int flags = fcntl(MasterFd, F_GETFL);
        if (flags < 0 || fcntl(MasterFd, F_SETFL, flags | O_NONBLOCK) != 0) Fail("fcntl O_NONBLOCK");
        SlaveFd = open(PtsName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (SlaveFd < 0) Fail(("open " + PtsName).c_str());
    } catch (...) {
        close(MasterFd);
        throw;
    }
}

Pty::Pty(const std::string& ttyPath, unsigned baud) : PtsName(ttyPath), Given(true), GivenRate(baud)
{
    MasterFd = open(ttyPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (MasterFd < 0) Fail(("open " + ttyPath).c_str());
    try {
        if (!SetRaw(MasterFd, baud)) Fail(("setting up " + ttyPath).c_str());
        SlaveFd = fcntl(MasterFd, F_DUPFD_CLOEXEC, 0);
        if (SlaveFd < 0) Fail("fcntl F_DUPFD_CLOEXEC");
    } catch (...) {
        close(MasterFd);
        throw;
    }
}

Pty::~Pty()
{
    close(SlaveFd);
    close(MasterFd);
}

unsigned Pty::LineRate() const
{
    if (Given) return GivenRate;
    termios settings{};
    if (tcgetattr(SlaveFd, &settings) != 0) return 0;
    return BaudOf(cfgetospeed(&settings));
}

void Pty::FollowRate(unsigned baud)
{
    if (!Given) return;
    GivenRate = baud;
    // A tty that has gone fails its next read, which pauses the line; one
    // that keeps its rate (a USB gadget's) is fine as it is.
    SetRaw(MasterFd, baud);
}

void Pty::ClearStaleExclusive() const
{
    if (Given) return;
    int exclusive = 0;
    if (ioctl(SlaveFd, TIOCGEXCL, &exclusive) != 0 || exclusive == 0) return;
    if (flock(SlaveFd, LOCK_EX | LOCK_NB) != 0) return;
    ioctl(SlaveFd, TIOCNXCL);
    flock(SlaveFd, LOCK_UN);
}

}  // namespace thermosim
