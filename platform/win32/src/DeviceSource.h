// The machine's serial devices as a device source reports them, and the source the layer asks.
#pragma once

#include <string>
#include <vector>

struct SerialDevice {
    // The device node, fully resolved: /dev/ttyUSB0.
    std::string Node;
    // A name that follows the device across replugs (/dev/serial/by-id/..., else the socket's
    // /dev/serial/by-path/...); the node itself where no udev daemon runs to make such names;
    // empty where udev gives it none, and the device then gets no number.
    std::string StableName;
    // Tells one adapter from another behind the same node: maker, model and serial number.
    // Empty where the device says nothing of itself.
    std::string Identity;
    std::string Model;
    std::string SerialNumber;
    // n for the board's UART ttySn that has hardware behind it; -1 for every other device.
    int BoardPort = -1;
    // The kernel writes its console here: never the user's to take.
    bool Console = false;
};

class DeviceSource {
public:
    virtual ~DeviceSource() = default;
    // Serial devices with hardware behind them; no virtual consoles or pseudo-terminals.
    virtual std::vector<SerialDevice> Devices() = 0;
    // Lets go of what the looks keep between them: called once a port is open and looks are
    // rare, so that it costs no memory while the port is in use.
    virtual void LetGo() {}
};

// The source in use: the machine's own unless a test put another in its place.
DeviceSource& CurrentDeviceSource();
// Puts `source` in use (nullptr: the machine's own again); gives the one it replaces.
DeviceSource* SetDeviceSource(DeviceSource* source);
