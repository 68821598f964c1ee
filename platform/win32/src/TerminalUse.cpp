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
        if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9' && TerminalOf(::dirfd(proc), entry->d_name) == wanted) {
            used = true;
            break;
        }
    }
    ::closedir(proc);
    return used;
}
