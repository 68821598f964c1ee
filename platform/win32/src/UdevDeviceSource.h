// The machine's serial devices as udev knows them; with no udev daemon running, what sysfs and
// /dev give (no stable names then).
#pragma once

#include <memory>

#include "DeviceSource.h"
#include "UdevLibrary.h"

class UdevDeviceSource : public DeviceSource {
public:
    std::vector<SerialDevice> Devices() override;
    // Unloads libudev until the next look.
    void LetGo() override;

private:
    std::unique_ptr<UdevLibrary> Library;
};
