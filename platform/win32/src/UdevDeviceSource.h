// The machine's serial devices as udev knows them; with no udev daemon running, what sysfs and
// /dev give (no stable names then).
#pragma once

#include "DeviceSource.h"

class UdevDeviceSource : public DeviceSource {
public:
    std::vector<SerialDevice> Devices() override;
};
