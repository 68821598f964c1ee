// The machine's serial devices as udev knows them; with no udev daemon running, what sysfs and
// /dev give (no stable names then).
#pragma once

#include "DeviceSource.h"

struct udev;

class UdevDeviceSource : public DeviceSource {
public:
    UdevDeviceSource();
    ~UdevDeviceSource() override;
    UdevDeviceSource(const UdevDeviceSource&) = delete;
    UdevDeviceSource& operator=(const UdevDeviceSource&) = delete;

    std::vector<SerialDevice> Devices() override;

private:
    struct udev* Context;
};
