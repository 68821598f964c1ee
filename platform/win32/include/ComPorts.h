// The machine's serial devices as COM1..COM8, numbered as Windows numbers them: a board's UART
// keeps COM(n+1) for ttySn, and every other serial device gets the lowest free number the first
// time it is seen and keeps it, written as a link in the user's ports folder.
#pragma once

#include <string>

// Looks for serial devices and numbers the new ones. Within a second of the last look it does
// nothing: opening a port looks too.
void FindComPorts();

// Which device COMn reaches, for a person: "ttyUSB0 \x97 FT232R USB UART, serial A1B2C3",
// "ttyUSB1 \x97 USB Serial, USB socket 3" (no serial number), "ttyS0 \x97 serial port on the
// board", "... \x97 not plugged in", "... \x97 waits for ..." (a kernel name another adapter
// took), "no device"; and when this user may not open the device, that and how to mend it.
// Windows-1252.
std::string DescribeComPort(const char* name);

// Whether opening `name` again would reach the device the last open of it reached, or the one
// its link now names: false when its link has gone, or when the kernel name it was opened by
// now belongs to another adapter. True for a name never opened.
bool ComPortReachesItsDevice(const char* name);
