#include "DeviceFlock.h"

#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <sys/sysmacros.h>

bool FlockHeld(const std::string& device)
{
    struct stat node {};
    if (::stat(device.c_str(), &node) != 0) {
        return false;
    }
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr) {
        return false;
    }
    // "1: FLOCK  ADVISORY  WRITE 4255 00:1a:3 0 EOF": the node's file system as hexadecimal
    // major and minor, then its inode. A line with "->" is a waiter, not a holder.
    bool held = false;
    char line[256];
    while (!held && std::fgets(line, sizeof line, locks) != nullptr) {
        char kind[16] = {};
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long inode = 0;
        held = std::strstr(line, "->") == nullptr &&
               std::sscanf(line, "%*d: %15s %*s %*s %*d %x:%x:%lu", kind, &major, &minor, &inode) == 4 &&
               std::strcmp(kind, "FLOCK") == 0 && ::makedev(major, minor) == node.st_dev && inode == node.st_ino;
    }
    std::fclose(locks);
    return held;
}
