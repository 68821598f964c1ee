// The layer's own side of the COM numbers: what opening a port needs of the last look.
#pragma once

#include <string>

#include "DeviceSource.h"

// The node of the board's UART that keeps COMn, when it has hardware and is not the console;
// empty otherwise.
std::string BoardUartFor(int number);

// The device behind `node` as the last look saw it; nullptr when it saw none there.
const SerialDevice* SeenDevice(const std::string& node);

// False when COMn's link names a kernel name and another adapter than the one it last reached
// (this run or an earlier one) is now there: the port waits for its own.
bool KernelNameReachesItsAdapter(int number);

// Notes what an open of COMn reached through `path`, for ComPortReachesItsDevice.
void RememberReached(int number, const std::string& path);

// Lets the next look run at once, as a second later (for tests).
void ForgetLastLook();

// Forgets the last look, what it saw and every open (for tests).
void ForgetComPorts();
