#include "PortPath.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>

namespace {

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// Read on every call: the user may change it between opens.
std::string ConfigHome()
{
    // A relative XDG_CONFIG_HOME is invalid and ignored, as with other XDG programs.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (IsAbsolute(xdg)) {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        return {};
    }
    return std::string(home) + "/.config";
}

}  // namespace

std::string ComPortPath(const char* name)
{
    if (name == nullptr || name[0] != 'C' || name[1] != 'O' || name[2] != 'M' || name[3] < '1' || name[3] > '8' ||
        name[4] != '\0') {
        return {};
    }
    const std::string config = ConfigHome();
    if (!config.empty()) {
        std::string link = config + "/caldora/ports/" + name;
        struct stat info {};
        // lstat: a link to an unplugged device still claims the name, so the open fails instead
        // of reaching whatever /dev/ttyS* happens to be. Only a truly absent entry falls back.
        if (::lstat(link.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR)) {
            return link;
        }
    }
    return std::string("/dev/ttyS") + static_cast<char>(name[3] - 1);
}
