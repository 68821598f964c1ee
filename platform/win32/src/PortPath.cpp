#include "PortPath.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>

#include "ComNumbers.h"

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

std::string DeviceBehind(const std::string& path)
{
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved != nullptr ? resolved.get() : std::string();
}

int ComPortNumber(const char* name)
{
    if (name == nullptr || name[0] != 'C' || name[1] != 'O' || name[2] != 'M' || name[3] < '1' || name[3] > '8' ||
        name[4] != '\0') {
        return 0;
    }
    return name[3] - '0';
}

std::string PortsFolder()
{
    const std::string config = ConfigHome();
    return config.empty() ? config : config + "/caldora/ports";
}

std::string ComPortLink(int number)
{
    const std::string folder = PortsFolder();
    if (folder.empty() || number < 1 || number > 8) {
        return {};
    }
    return folder + "/COM" + static_cast<char>('0' + number);
}

std::string ComPortPath(const char* name)
{
    const int number = ComPortNumber(name);
    if (number == 0) {
        return {};
    }
    std::string link = ComPortLink(number);
    struct stat info {};
    // lstat: a link to an unplugged device still claims the number, so the open fails instead
    // of reaching another device. Only a truly absent entry leaves it to the board.
    if (!link.empty() && (::lstat(link.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR))) {
        return link;
    }
    return BoardUartFor(number);
}
