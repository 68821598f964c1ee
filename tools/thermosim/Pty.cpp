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

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

}  // namespace

Pty::Pty()
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) fail("posix_openpt");
    try {
        if (grantpt(master_) != 0) fail("grantpt");
        if (unlockpt(master_) != 0) fail("unlockpt");
        const char* name = ptsname(master_);
        if (!name) fail("ptsname");
        slavePath_ = name;
        if (fcntl(master_, F_SETFD, FD_CLOEXEC) != 0) fail("fcntl FD_CLOEXEC");
        const int flags = fcntl(master_, F_GETFL);
        if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) fail("fcntl O_NONBLOCK");
        slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0) fail(("open " + slavePath_).c_str());
    } catch (...) {
        close(master_);
        throw;
    }
}

Pty::~Pty()
{
    close(slave_);
    close(master_);
}

unsigned Pty::lineRate() const
{
    termios settings{};
    if (tcgetattr(slave_, &settings) != 0) return 0;
    return BaudOf(cfgetospeed(&settings));
}

void Pty::clearStaleExclusive() const
{
    int exclusive = 0;
    if (ioctl(slave_, TIOCGEXCL, &exclusive) != 0 || exclusive == 0) return;
    if (flock(slave_, LOCK_EX | LOCK_NB) != 0) return;
    ioctl(slave_, TIOCNXCL);
    flock(slave_, LOCK_UN);
}

}  // namespace thermosim
