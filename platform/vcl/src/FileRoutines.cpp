#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SysUtils.h"

namespace {

// A relative name is looked up in the working folder. When that folder has been deleted and
// made anew under the same name (removed and restored, or replaced by a sync tool), the
// process still sits in the old, unlinked one where nothing can be created; the user means
// the folder of that name. So every routine that takes a name starts its work here, and this
// may change the process's working folder back to that folder before the name is used.
const char* LookUp(const AnsiString& name)
{
    static std::string KnownFolder;
    if (name.IsEmpty() || name.c_str()[0] == '/') {
        return name.c_str();
    }
    struct stat here {};
    if (::stat(".", &here) == 0 && here.st_nlink > 0) {
        char* folder = ::getcwd(nullptr, 0);
        if (folder != nullptr) {
            KnownFolder = folder;
            std::free(folder);
        }
        return name.c_str();
    }
    if (!KnownFolder.empty()) {
        // Where it is gone for good, the routines fail as for any missing folder.
        [[maybe_unused]] const int moved = ::chdir(KnownFolder.c_str());
    }
    return name.c_str();
}

// No sharing: a second handle on the same file is refused rather than
// letting two writers interleave. A file nobody may write is read-only for
// everyone, the superuser included.
int OpenUnshared(const char* path, int flags)
{
    const int fd = ::open(path, flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 0222) == 0 ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool FileExists(const AnsiString& name)
{
    struct stat info {};
    return ::stat(LookUp(name), &info) == 0 && S_ISREG(info.st_mode);
}

int FileCreate(const AnsiString& name)
{
    const int fd = OpenUnshared(LookUp(name), O_RDWR | O_CREAT);
    // Truncate only once the file is ours, never under another holder.
    if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int FileOpen(const AnsiString& name, int mode)
{
    const char* path = LookUp(name);
    if (mode != fmOpenReadWrite) {
        return -1;
    }
    return OpenUnshared(path, O_RDWR);
}

int FileRead(int handle, void* buffer, int count)
{
    if (handle < 0 || count < 0) {
        return -1;
    }
    ssize_t got = 0;
    do {
        got = ::read(handle, buffer, static_cast<std::size_t>(count));
    } while (got < 0 && errno == EINTR);
    return got < 0 ? -1 : static_cast<int>(got);
}

int FileWrite(int handle, const void* buffer, int count)
{
    if (handle < 0 || count < 0) {
        return -1;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    int written = 0;
    while (written < count) {
        const ssize_t put = ::write(handle, bytes + written, static_cast<std::size_t>(count - written));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return written > 0 ? written : -1;
        }
        written += static_cast<int>(put);
    }
    return written;
}

void FileClose(int handle)
{
    if (handle >= 0) {
        ::close(handle);
    }
}

bool DeleteFile(const AnsiString& name) { return ::unlink(LookUp(name)) == 0; }
