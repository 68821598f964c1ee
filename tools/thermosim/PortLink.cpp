#include "PortLink.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace thermosim {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

void makeDirectories(const std::string& dir)
{
    for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string prefix = dir.substr(0, slash);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) fail("mkdir " + prefix);
        if (slash == std::string::npos) break;
    }
    struct stat info {};
    if (stat(dir.c_str(), &info) != 0) fail("stat " + dir);
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        fail(dir);
    }
}

}  // namespace

PortLink::PortLink(const std::string& dir, const std::string& name, const std::string& target)
    : path_(dir + "/" + name), target_(target)
{
    makeDirectories(dir);
    // A temporary name and rename(), so a reader never finds the name missing.
    const std::string temp = dir + "/." + name + ".thermosim." + std::to_string(getpid());
    unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0) fail("symlink " + temp);
    if (rename(temp.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        unlink(temp.c_str());
        errno = error;
        fail("rename to " + path_);
    }
}

PortLink::~PortLink()
{
    char current[4096];
    const ssize_t length = readlink(path_.c_str(), current, sizeof current);
    if (length >= 0 && std::string(current, static_cast<std::size_t>(length)) == target_) unlink(path_.c_str());
}

}  // namespace thermosim
