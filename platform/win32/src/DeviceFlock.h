// flock holders the kernel lists in /proc/locks, found without opening the device.
#pragma once

#include <string>

// Whether some open file of `device`'s node holds a flock on it (this process's included).
bool FlockHeld(const std::string& device);
