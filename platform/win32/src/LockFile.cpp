#include "LockFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ProcessScan.h"

namespace {

std::string LockFolderOverride;

std::string LockFolder()
{
    if (!LockFolderOverride.empty()) {
        return LockFolderOverride;
    }
    struct stat info {};
    if (::stat("/run/lock", &info) == 0 && S_ISDIR(info.st_mode)) {
        return "/run/lock";
    }
    return "/var/lock";
}

// Ten characters and LF by the common convention; read as other programs read it, the first
// number after any blanks, whatever follows ("1234 prog user"). Four binary bytes as some
// older programs wrote it: a PID there has a zero high byte, which no text holds. 0 when the
// content is neither.
pid_t OwnerIn(const char* bytes, std::size_t size)
{
    // Bounded by the kernel's highest possible PID, so four bytes of text are not taken for one.
    constexpr int PidLimit = 1 << 22;
    if (size == sizeof(int) && std::memchr(bytes, '\0', size) != nullptr) {
        int binary = 0;
        std::memcpy(&binary, bytes, sizeof binary);
        return binary > 0 && binary <= PidLimit ? binary : 0;
    }
    std::size_t at = 0;
    while (at < size && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\n' || bytes[at] == '\r')) {
        ++at;
    }
    long long owner = 0;
    std::size_t digits = 0;
    for (; at < size && bytes[at] >= '0' && bytes[at] <= '9' && digits < 10; ++at, ++digits) {
        owner = owner * 10 + (bytes[at] - '0');
    }
    const bool numberEnds = at == size || bytes[at] < '0' || bytes[at] > '9';
    return digits > 0 && numberEnds && owner <= 0x7fffffff ? static_cast<pid_t>(owner) : 0;
}

struct LockContent {
    bool Present = false;
    bool Readable = false;
    pid_t Owner = 0;  // 0: unreadable or not a lock we understand
    time_t Modified = 0;
};

// Long enough for any program to write its number after making the file.
constexpr time_t WritingSeconds = 5;

LockContent ReadLock(const std::string& path)
{
    // O_NOFOLLOW and O_NONBLOCK: a link or a fifo planted in the shared folder cannot send us
    // elsewhere or hang the open.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return {};
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return {true, false, 0, info.st_mtime};
    }
    char bytes[32];
    std::size_t size = 0;
    ssize_t got = 0;
    while (size < sizeof bytes && (got = ::read(fd, bytes + size, sizeof bytes - size)) > 0) {
        size += static_cast<std::size_t>(got);
    }
    ::close(fd);
    const bool readable = got >= 0;
    return {true, readable, !readable || size == sizeof bytes ? 0 : OwnerIn(bytes, size), info.st_mtime};
}

// The locks this process took and has not dropped.
std::set<std::string> OurLocks;

enum class Holder { None, Live, Dead };

// Whether the process `owner` names is the one that wrote a lock modified at `modified`.
bool WroteLock(pid_t owner, time_t modified)
{
    // EPERM: alive, only not ours to signal.
    if (::kill(owner, 0) != 0 && errno == ESRCH) {
        return false;
    }
    // A process started after the lock was last written has only reused the number. The
    // start is known to the second and the boot time to about one, hence the margin; a
    // lock dated ahead of the clock tells nothing, and is respected.
    constexpr time_t Margin = 2;
    const std::optional<time_t> started = ProcessStarted(owner);
    return !started.has_value() || *started <= modified + Margin;
}

Holder HolderOf(const std::string& path)
{
    const LockContent lock = ReadLock(path);
    if (!lock.Present) {
        return Holder::None;
    }
    // A lock with no number may be one being written this moment; one that stayed so, or is
    // dated well ahead of the clock, was left by a program that died before writing it. One
    // we cannot read is respected.
    if (lock.Owner == 0) {
        const time_t age = std::time(nullptr) - lock.Modified;
        return lock.Readable && (age > WritingSeconds || age < -WritingSeconds) ? Holder::Dead : Holder::Live;
    }
    // Our own number in a lock we did not take: an earlier run's, whose PID we now have.
    if (lock.Owner == ::getpid()) {
        return OurLocks.contains(path) ? Holder::Live : Holder::Dead;
    }
    return WroteLock(lock.Owner, lock.Modified) ? Holder::Live : Holder::Dead;
}

enum class Made { Ours, Exists, Impossible };

// Written whole under a temporary name and linked into place, so no other program ever reads
// a half-written lock and two takers cannot both succeed.
Made MakeLock(const std::string& folder, const std::string& path)
{
    std::string temporary = folder + "/.caldora-lock-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return Made::Impossible;
    }
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    // Readable by all: other programs must be able to tell who holds the device.
    const bool written = ::fchmod(fd, 0644) == 0 && ::write(fd, text, static_cast<std::size_t>(length)) == length;
    const bool closed = ::close(fd) == 0;
    Made made = Made::Impossible;
    if (written && closed) {
        if (::link(temporary.c_str(), path.c_str()) == 0) {
            made = Made::Ours;
        } else if (errno == EEXIST) {
            made = Made::Exists;
        }
    }
    ::unlink(temporary.c_str());
    return made;
}

}  // namespace

std::string LockFileName(const std::string& device)
{
    constexpr std::string_view DevFolder = "/dev/";
    std::string name;
    if (device.starts_with(DevFolder)) {
        name = device.substr(DevFolder.size());
        std::replace(name.begin(), name.end(), '/', '_');
    } else {
        name = device.substr(device.find_last_of('/') + 1);
    }
    return "LCK.." + name;
}

bool LockFileHeld(const std::string& device) { return HolderOf(LockFolder() + "/" + LockFileName(device)) == Holder::Live; }

std::optional<std::string> TakeLockFile(const std::string& device)
{
    const std::string folder = LockFolder();
    const std::string path = folder + "/" + LockFileName(device);
    // A second look for a lock that appeared between our look and our link.
    for (int look = 0; look < 2; ++look) {
        switch (HolderOf(path)) {
            case Holder::Live:
                return std::nullopt;
            case Holder::Dead:
                // A stale lock we may not remove (another user's in a sticky folder) guards
                // nothing, but leaves no room for ours either.
                if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
                    return std::string();
                }
                break;
            case Holder::None:
                break;
        }
        switch (MakeLock(folder, path)) {
            case Made::Ours:
                OurLocks.insert(path);
                return path;
            case Made::Impossible:
                return std::string();
            case Made::Exists:
                break;
        }
    }
    return std::nullopt;
}

void DropLockFile(const std::string& path)
{
    if (path.empty()) {
        return;
    }
    // A lock that no longer names us is another's now.
    if (OurLocks.erase(path) != 0 && ReadLock(path).Owner == ::getpid()) {
        ::unlink(path.c_str());
    }
}

std::string SetLockFolder(const std::string& folder) { return std::exchange(LockFolderOverride, folder); }
