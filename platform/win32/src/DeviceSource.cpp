#include "DeviceSource.h"

#include <utility>

#include "UdevDeviceSource.h"

namespace {

DeviceSource* Replacement = nullptr;

}  // namespace

DeviceSource& CurrentDeviceSource()
{
    if (Replacement != nullptr) {
        return *Replacement;
    }
    // Made on first use, so a program that never looks for devices never loads udev's state.
    static UdevDeviceSource machine;
    return machine;
}

DeviceSource* SetDeviceSource(DeviceSource* source) { return std::exchange(Replacement, source); }
