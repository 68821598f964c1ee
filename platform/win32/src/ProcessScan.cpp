#include "ProcessScan.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

std::atomic<unsigned long> Scans{0};

bool IsPid(const char* name) { return name[0] >= '1' && name[0] <= '9'; }

bool SameTty(const struct stat& open, const struct stat& tty)
{
    return S_ISCHR(open.st_mode) && open.st_rdev == tty.st_rdev &&
           (!IsPseudoTerminal(tty.st_rdev) || open.st_dev == tty.st_dev);
}

struct ClosedDir {
    void operator()(DIR* folder) const { ::closedir(folder); }
};
using Folder = std::unique_ptr<DIR, ClosedDir>;

// Field `field` after the command name of `pid`/stat, under the folder `proc` (0: the state, 1: the
// parent, 4: the terminal, as a number); nullopt when it cannot be read. One openat on the
// folder's descriptor and a buffer on the stack: a scan of every process spends nothing per
// process but the kernel's own work.
std::optional<long> StatField(int proc, const char* pid, int field)
{
    constexpr char Name[] = "/stat";
    char path[24];
    const std::size_t length = std::strlen(pid);
    if (length + sizeof Name > sizeof path) {
        return std::nullopt;
    }
    std::memcpy(path, pid, length);
    std::memcpy(path + length, Name, sizeof Name);
    const int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    char text[512];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) {
        return std::nullopt;
    }
    text[got] = '\0';
    // The command name may hold spaces and parentheses; the fields start after its last ')'.
    const char* at = std::strrchr(text, ')');
    for (int skipped = 0; skipped <= field && at != nullptr; ++skipped) {
        at = std::strchr(at + 1, ' ');
    }
    return at != nullptr ? std::optional<long>(std::strtol(at + 1, nullptr, 10)) : std::nullopt;
}

std::optional<long> StatField(int pid, int field)
{
    return StatField(AT_FDCWD, ("/proc/" + std::to_string(pid)).c_str(), field);
}

}  // namespace

unsigned long TerminalScans() { return Scans; }

unsigned long TerminalOf(int pid) { return static_cast<unsigned long>(StatField(pid, 4).value_or(0)); }

unsigned long StatTerminalNumber(dev_t device)
{
    // Minor in bits 0-7 and 20-31, major in bits 8-19.
    return ((::minor(device) & 0xfff00u) << 12) | (::major(device) << 8) | (::minor(device) & 0xffu);
}

bool IsPseudoTerminal(dev_t device) { return ::major(device) >= 136 && ::major(device) <= 143; }

std::vector<TerminalOwner> TerminalOwners()
{
    ++Scans;
    std::vector<TerminalOwner> owners;
    const Folder proc(::opendir("/proc"));
    if (proc == nullptr) {
        return owners;
    }
    while (const dirent* entry = ::readdir(proc.get())) {
        if (!IsPid(entry->d_name)) {
            continue;
        }
        if (const std::optional<long> terminal = StatField(::dirfd(proc.get()), entry->d_name, 4);
            terminal.value_or(0) != 0) {
            owners.push_back({entry->d_name, static_cast<unsigned long>(*terminal)});
        }
    }
    return owners;
}

Holds HoldsOpen(const std::string& pid, const struct stat& tty, int except)
{
    const bool own = pid == std::to_string(::getpid());
    const int fdFolder = ::open(("/proc/" + pid + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const Folder fds(fdFolder >= 0 ? ::fdopendir(fdFolder) : nullptr);
    if (fds == nullptr) {
        // Gone since the folder was listed: it holds nothing now.
        const bool gone = fdFolder < 0 && errno == ENOENT;
        if (fdFolder >= 0) {
            ::close(fdFolder);
        }
        return gone ? Holds::No : Holds::Unknown;
    }
    while (const dirent* entry = ::readdir(fds.get())) {
        struct stat open {};
        if (entry->d_name[0] == '.' || (own && std::atoi(entry->d_name) == except)) {
            continue;
        }
        if (::fstatat(::dirfd(fds.get()), entry->d_name, &open, 0) == 0 && SameTty(open, tty)) {
            return Holds::Yes;
        }
    }
    return Holds::No;
}

Holds AnyHolds(const struct stat& tty, int except)
{
    const Folder proc(::opendir("/proc"));
    if (proc == nullptr) {
        return Holds::Unknown;
    }
    Holds holds = ProcessesHidden() ? Holds::Unknown : Holds::No;
    while (const dirent* entry = ::readdir(proc.get())) {
        if (!IsPid(entry->d_name)) {
            continue;
        }
        switch (HoldsOpen(entry->d_name, tty, except)) {
            case Holds::Yes:
                return Holds::Yes;
            case Holds::Unknown:
                holds = Holds::Unknown;
                break;
            case Holds::No:
                break;
        }
    }
    return holds;
}

bool ProcessesHidden()
{
    // hidepid hides or closes other users' processes, init among them. In a PID namespace of
    // its own, with its own /proc, a process sees no kernel threads: on the machine's own
    // namespace PID 2 is the kernel's thread maker, whose parent is none.
    if (!StatField(1, 0).has_value()) {
        return true;
    }
    const std::optional<long> maker = StatField(2, 1);
    return !maker.has_value() || *maker != 0;
}

std::optional<time_t> ProcessStarted(pid_t pid)
{
    const std::optional<long> ticks = StatField(static_cast<int>(pid), 19);
    const int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
    if (!ticks.has_value() || fd < 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return std::nullopt;
    }
    std::string text;
    char block[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, block, sizeof block)) > 0) {
        text.append(block, static_cast<std::size_t>(got));
    }
    ::close(fd);
    const std::size_t at = text.find("\nbtime ");
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (at == std::string::npos || perSecond <= 0) {
        return std::nullopt;
    }
    return static_cast<time_t>(std::strtoll(text.c_str() + at + 7, nullptr, 10) + *ticks / perSecond);
}
