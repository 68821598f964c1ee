#include "NodeAccess.h"

#include <cerrno>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The node's group when that group may open it, as udev sets serial devices up; else the
// group Debian gives them.
std::string GroupFor(const std::string& node)
{
    struct stat info {};
    if (::stat(node.c_str(), &info) == 0 && info.st_gid != 0 && (info.st_mode & S_IRGRP) != 0 &&
        (info.st_mode & S_IWGRP) != 0) {
        if (const struct group* group = ::getgrgid(info.st_gid); group != nullptr) {
            return group->gr_name;
        }
    }
    return "dialout";
}

}  // namespace

std::string WhyNotOpenable(const std::string& node)
{
    // Asked, not tried: an open raises the modem lines, and the effective ids are the ones an
    // open is judged by.
    if (node.empty() || ::faccessat(AT_FDCWD, node.c_str(), R_OK | W_OK, AT_EACCESS) == 0 || errno != EACCES) {
        return {};
    }
    const std::string group = GroupFor(node);
    return "plugged in, but this user may not open it: add the user to the group " + group +
           " (sudo usermod -aG " + group + " \"$USER\"), then log out and in";
}
