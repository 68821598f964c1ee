// Serial devices of a test's own, so that no test reads the machine's: each is a node the test
// made (a pseudo-terminal), with the stable name, maker and serial number the test gives it.
#pragma once

#include <utility>
#include <vector>

#include "ComNumbers.h"
#include "DeviceSource.h"

class FakeDeviceSource : public DeviceSource {
public:
    std::vector<SerialDevice> Devices() override { return Plugged; }

    std::vector<SerialDevice> Plugged;
};

// Puts `source` in use while it lives, each time with no earlier look or open remembered.
class ScopedDeviceSource {
public:
    explicit ScopedDeviceSource(DeviceSource& source) : Previous(SetDeviceSource(&source)) { ForgetComPorts(); }
    ~ScopedDeviceSource()
    {
        SetDeviceSource(Previous);
        ForgetComPorts();
    }
    ScopedDeviceSource(const ScopedDeviceSource&) = delete;
    ScopedDeviceSource& operator=(const ScopedDeviceSource&) = delete;

private:
    DeviceSource* Previous;
};
