#include "TerminalUse.h"

#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Field 7 of /proc/PID/stat, encoded as the kernel encodes device numbers there: minor in
// bits 0-7 and 20-31, major in bits 8-19. 0 when there is none or it cannot be read.
unsigned long TerminalOf(int procFolder, const char* pid)
{
    char path[64];
    std::strcpy(path, pid);
    std::strcat(path, "/stat");
    const int fd = ::openat(procFolder, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char text[512];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) {
        return 0;
    }
    text[got] = '\0';
    // The command name may hold spaces and parentheses; the fields start after its last ')'.
    const char* at = std::strrchr(text, ')');
    if (at == nullptr) {
        return 0;
    }
    // State, parent, group, session, then the terminal.
    for (int field = 0; field < 5 && at != nullptr; ++field) {
        at = std::strchr(at + 1, ' ');
    }
    return at != nullptr ? std::strtoul(at + 1, nullptr, 10) : 0;
}

enum class Holds { Yes, No, Unknown };

// Whether the process has the tty itself open, not merely one of the same number: each
// pseudo-terminal instance (a container's, a chroot's) numbers its terminals from 0 again.
Holds HoldsOpen(int procFolder, const char* pid, const struct stat& tty)
{
    char path[64];
    std::strcpy(path, pid);
    std::strcat(path, "/fd");
    const int fdFolder = ::openat(procFolder, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* fds = fdFolder >= 0 ? ::fdopendir(fdFolder) : nullptr;
    if (fds == nullptr) {
        if (fdFolder >= 0) {
            ::close(fdFolder);
        }
        return Holds::Unknown;
    }
    Holds holds = Holds::No;
    while (const dirent* entry = ::readdir(fds)) {
        struct stat open {};
        if (entry->d_name[0] != '.' && ::fstatat(::dirfd(fds), entry->d_name, &open, 0) == 0 &&
            open.st_dev == tty.st_dev && open.st_ino == tty.st_ino) {
            holds = Holds::Yes;
            break;
        }
    }
    ::closedir(fds);
    return holds;
}

// Unix98 pseudo-terminal slaves: the numbers each instance hands out anew.
bool IsPseudoTerminal(dev_t device) { return ::major(device) >= 136 && ::major(device) <= 143; }

}  // namespace

bool IsControllingTerminal(const std::string& device)
{
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) {
        return false;
    }
    const unsigned long wanted = ((::minor(info.st_rdev) & 0xfffff00u) << 12) | (::major(info.st_rdev) << 8) |
                                 (::minor(info.st_rdev) & 0xffu);
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return false;
    }
    bool used = false;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9' || TerminalOf(::dirfd(proc), entry->d_name) != wanted) {
            continue;
        }
        // Another user's process keeps its descriptors to itself: a device numbered once on the
        // machine is taken to be its terminal, a pseudo-terminal of the same number is not.
        const Holds holds = HoldsOpen(::dirfd(proc), entry->d_name, info);
        if (holds == Holds::Yes || (holds == Holds::Unknown && !IsPseudoTerminal(info.st_rdev))) {
            used = true;
            break;
        }
    }
    ::closedir(proc);
    return used;
}
