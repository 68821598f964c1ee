// Where a Windows port name is found on this machine.
#pragma once

#include <string>

// 1..8 for "COM1".."COM8", 0 for any other name.
int ComPortNumber(const char* name);

// The user's folder of port links, $XDG_CONFIG_HOME/caldora/ports (else
// ~/.config/caldora/ports); empty when there is no home to put it in.
std::string PortsFolder();

// The link for COMn in PortsFolder(), present or not; empty for other names.
std::string ComPortLink(int number);

// `path` with every link resolved (a link to a by-id link to ttyUSB0 is /dev/ttyUSB0); empty
// when nothing is there.
std::string DeviceBehind(const std::string& path);

// The device path for "COM1".."COM8": the user's link when present, else the
// board's UART that keeps the number; empty when the name reaches no device.
std::string ComPortPath(const char* name);
