#include "PortLink.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace thermosim {

namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

void MakeDirectories(const std::string& dir)
{
    for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string prefix = dir.substr(0, slash);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) Fail("mkdir " + prefix);
        if (slash == std::string::npos) break;
    }
    struct stat info {};
    if (stat(dir.c_str(), &info) != 0) Fail("stat " + dir);
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        Fail(dir);
    }
}

}  // namespace

PortLink::PortLink(const std::string& dir, const std::string& name, const std::string& target)
    : Path(dir + "/" + name), Target(target)
{
    MakeDirectories(dir);
    // A temporary name and rename(), so a reader never finds the name missing.
    const std::string temp = dir + "/." + name + ".thermosim." + std::to_string(getpid());
    unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0) Fail("symlink " + temp);
    if (rename(temp.c_str(), Path.c_str()) != 0) {
        const int error = errno;
        unlink(temp.c_str());
        errno = error;
        Fail("rename to " + Path);
    }
}

PortLink::~PortLink()
{
    char current[4096];
    const ssize_t length = readlink(Path.c_str(), current, sizeof current);
    if (length >= 0 && std::string(current, static_cast<std::size_t>(length)) == Target) unlink(Path.c_str());
}

}  // namespace thermosim
