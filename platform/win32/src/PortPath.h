// Where a Windows port name is found on this machine.
#pragma once

#include <string>

// The device path for "COM1".."COM8": the user's link under
// $XDG_CONFIG_HOME/caldora/ports when present, else /dev/ttyS0..7.
// Empty for any other name.
std::string ComPortPath(const char* name);
