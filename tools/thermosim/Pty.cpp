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

Pty::~Pty()
{
    close(SlaveFd);
    close(MasterFd);
}

unsigned Pty::LineRate() const
{
    termios settings{};
    if (tcgetattr(SlaveFd, &settings) != 0) return 0;
    return BaudOf(cfgetospeed(&settings));
}

void Pty::ClearStaleExclusive() const
{
    int exclusive = 0;
    if (ioctl(SlaveFd, TIOCGEXCL, &exclusive) != 0 || exclusive == 0) return;
    if (flock(SlaveFd, LOCK_EX | LOCK_NB) != 0) return;
    ioctl(SlaveFd, TIOCNXCL);
    flock(SlaveFd, LOCK_UN);
}

}  // namespace thermosim
