#include "PortClaim.h"

#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

#include "LockFile.h"
#include "PortPath.h"
#include "ProcessScan.h"

namespace {

// Root opens a tty whatever its exclusive flag says, so the flag is asked for explicitly.
// A kernel that cannot tell is taken to have it clear.
bool ExclusiveFlagSet(int fd)
{
    int exclusive = 0;
    return ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

// A flag no open descriptor stands behind was left by a program that ended without clearing
// it (killed while the other end of a pseudo-terminal stayed open); cleared, or no open but
// root's would ever succeed again. Called with the flock and no lock file held by another.
bool ClearLeftFlag(int fd)
{
    struct stat tty {};
    return ::fstat(fd, &tty) == 0 && AnyHolds(tty, fd) == Holds::No && ::ioctl(fd, TIOCNXCL) == 0;
}

}  // namespace

std::optional<std::string> ClaimPort(int fd, const std::string& path)
{
    // Taken one by one, each only once the one before holds, so that a loser has nothing of its
    // own to give back and never clears a winner's lock or flag. flock first also keeps two of
    // us from racing over a stale lock file.
    const std::string device = DeviceBehind(path);
    if (device.empty() || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || (ExclusiveFlagSet(fd) && !ClearLeftFlag(fd))) {
        return std::nullopt;
    }
    const std::optional<std::string> lockFile = TakeLockFile(device);
    if (!lockFile) {
        return std::nullopt;
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        DropLockFile(*lockFile);
        return std::nullopt;
    }
    return lockFile;
}

void ReleasePort(int fd, const std::string& lockFile)
{
    // Without this the flag outlives us while another process (a simulator) keeps the tty open,
    // and the next non-root open is refused.
    ::ioctl(fd, TIOCNXCL);
    DropLockFile(lockFile);
}
