#include "UdevDeviceSource.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>

#include <libudev.h>

namespace {

using DevicePtr = std::unique_ptr<udev_device, decltype(&udev_device_unref)>;
using EnumeratePtr = std::unique_ptr<udev_enumerate, decltype(&udev_enumerate_unref)>;

std::string Text(const char* value) { return value != nullptr ? value : ""; }

// The ttys the kernel writes its messages to, as /sys/class/tty/console/active lists them.
std::set<std::string> ConsoleTtys(udev* context)
{
    std::set<std::string> names;
    const DevicePtr console(udev_device_new_from_subsystem_sysname(context, "tty", "console"), &udev_device_unref);
    if (console != nullptr) {
        std::istringstream active(Text(udev_device_get_sysattr_value(console.get(), "active")));
        for (std::string name; active >> name;) {
            names.insert(name);
        }
    }
    return names;
}

// ttySn where n is a number: the board's UARTs, numbered as the kernel found them.
int BoardPortOf(std::string_view name)
{
    constexpr std::string_view Prefix = "ttyS";
    if (!name.starts_with(Prefix) || name.size() == Prefix.size()) {
        return -1;
    }
    int number = 0;
    for (const char digit : name.substr(Prefix.size())) {
        if (digit < '0' || digit > '9' || number > 1000) {
            return -1;
        }
        number = number * 10 + (digit - '0');
    }
    return number;
}

// by-id names the adapter itself; by-path only the socket, so it is the second choice.
std::string StableNameOf(udev_device* device)
{
    std::string byPath;
    for (udev_list_entry* link = udev_device_get_devlinks_list_entry(device); link != nullptr;
         link = udev_list_entry_get_next(link)) {
        const std::string_view name = udev_list_entry_get_name(link);
        if (name.starts_with("/dev/serial/by-id/")) {
            return std::string(name);
        }
        if (name.starts_with("/dev/serial/by-path/") && byPath.empty()) {
            byPath = name;
        }
    }
    return byPath;
}

void DescribeUsb(udev_device* usb, SerialDevice& device)
{
    device.SerialNumber = Text(udev_device_get_sysattr_value(usb, "serial"));
    device.Model = Text(udev_device_get_sysattr_value(usb, "product"));
    if (device.Model.empty()) {
        device.Model = Text(udev_device_get_property_value(usb, "ID_MODEL_FROM_DATABASE"));
    }
    device.Identity = "usb:" + Text(udev_device_get_sysattr_value(usb, "idVendor")) + ":" +
                      Text(udev_device_get_sysattr_value(usb, "idProduct")) + ":" + device.SerialNumber + ":" +
                      device.Model;
}

}  // namespace

UdevDeviceSource::UdevDeviceSource() : Context(udev_new()) {}

UdevDeviceSource::~UdevDeviceSource() { udev_unref(Context); }

std::vector<SerialDevice> UdevDeviceSource::Devices()
{
    std::vector<SerialDevice> found;
    if (Context == nullptr) {
        return found;
    }
    const EnumeratePtr enumerate(udev_enumerate_new(Context), &udev_enumerate_unref);
    // Most of the class are the virtual consoles tty0..tty63, none with a device behind it:
    // passing them over by name keeps a look to a fraction of a millisecond.
    if (enumerate == nullptr || udev_enumerate_add_match_subsystem(enumerate.get(), "tty") < 0 ||
        udev_enumerate_add_match_sysname(enumerate.get(), "tty[!0-9]*") < 0 ||
        udev_enumerate_add_match_sysname(enumerate.get(), "rfcomm*") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0) {
        return found;
    }
    const std::set<std::string> consoles = ConsoleTtys(Context);
    for (udev_list_entry* entry = udev_enumerate_get_list_entry(enumerate.get()); entry != nullptr;
         entry = udev_list_entry_get_next(entry)) {
        const DevicePtr tty(udev_device_new_from_syspath(Context, udev_list_entry_get_name(entry)), &udev_device_unref);
        // Virtual consoles and the like have no device behind them.
        if (tty == nullptr || udev_device_get_parent(tty.get()) == nullptr) {
            continue;
        }
        const char* node = udev_device_get_devnode(tty.get());
        if (node == nullptr) {
            continue;
        }
        const std::string name = Text(udev_device_get_sysname(tty.get()));
        SerialDevice device;
        device.Node = node;
        device.BoardPort = BoardPortOf(name);
        if (device.BoardPort >= 0) {
            // A UART type of 0 is the kernel's "unknown": no chip answers at that address.
            const char* type = udev_device_get_sysattr_value(tty.get(), "type");
            if (type == nullptr || std::strcmp(type, "0") == 0) {
                continue;
            }
        }
        device.Console = consoles.contains(name);
        device.StableName = StableNameOf(tty.get());
        if (device.StableName.empty()) {
            device.StableName = device.Node;
        }
        udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty.get(), "usb", "usb_device");
        if (usb != nullptr) {
            DescribeUsb(usb, device);
        } else {
            device.Identity = Text(udev_device_get_devpath(udev_device_get_parent(tty.get())));
        }
        found.push_back(std::move(device));
    }
    return found;
}
