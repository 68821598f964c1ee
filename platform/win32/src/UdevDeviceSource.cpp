#include "UdevDeviceSource.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string_view>

#include <libudev.h>

#include "TtyRecords.h"

namespace {

using DevicePtr = std::unique_ptr<udev_device, decltype(&udev_device_unref)>;
using EnumeratePtr = std::unique_ptr<udev_enumerate, decltype(&udev_enumerate_unref)>;

std::string Text(const char* value) { return value != nullptr ? value : ""; }

// The ttys the kernel writes its messages to, as /sys/class/tty/console/active lists them.
std::set<std::string> ConsoleTtys(udev* context)
{
    std::set<std::string> names;
    const DevicePtr console(udev_device_new_from_subsystem_sysname(context, "tty", "console"), &udev_device_unref);
    // Split by hand: a string stream would set up the C++ locale, a few hundred KiB resident.
    const std::string listed = console != nullptr ? Text(udev_device_get_sysattr_value(console.get(), "active")) : "";
    std::string_view active = listed;
    while (!active.empty()) {
        const std::size_t end = std::min(active.find_first_of(" \t\n"), active.size());
        if (end > 0) {
            names.emplace(active.substr(0, end));
        }
        active.remove_prefix(std::min(end + 1, active.size()));
    }
    return names;
}

void DescribeUsb(udev_device* usb, TtyRecord& tty)
{
    tty.Usb = true;
    tty.UsbVendor = Text(udev_device_get_sysattr_value(usb, "idVendor"));
    tty.UsbProduct = Text(udev_device_get_sysattr_value(usb, "idProduct"));
    tty.UsbSerial = Text(udev_device_get_sysattr_value(usb, "serial"));
    tty.UsbModel = Text(udev_device_get_sysattr_value(usb, "product"));
    if (tty.UsbModel.empty()) {
        tty.UsbModel = Text(udev_device_get_property_value(usb, "ID_MODEL_FROM_DATABASE"));
    }
}

// Where udev runs, its links and properties are the truth about a device; elsewhere there are
// none to wait for.
bool UdevRunning(udev* context)
{
    const std::unique_ptr<udev_queue, decltype(&udev_queue_unref)> queue(udev_queue_new(context), &udev_queue_unref);
    return queue != nullptr && udev_queue_get_udev_is_active(queue.get()) > 0;
}

TtyRecord RecordOf(udev_device* device)
{
    TtyRecord tty;
    tty.SysName = Text(udev_device_get_sysname(device));
    tty.Node = Text(udev_device_get_devnode(device));
    udev_device* parent = udev_device_get_parent(device);
    tty.HasParent = parent != nullptr;
    tty.Initialized = udev_device_get_is_initialized(device) > 0;
    if (tty.SysName.starts_with("ttyS")) {
        if (const char* type = udev_device_get_sysattr_value(device, "type"); type != nullptr) {
            tty.UartType = type;
        }
    }
    for (udev_list_entry* link = udev_device_get_devlinks_list_entry(device); link != nullptr;
         link = udev_list_entry_get_next(link)) {
        tty.Links.emplace_back(udev_list_entry_get_name(link));
    }
    for (udev_list_entry* property = udev_device_get_properties_list_entry(device); property != nullptr;
         property = udev_list_entry_get_next(property)) {
        tty.Properties.emplace(udev_list_entry_get_name(property), Text(udev_list_entry_get_value(property)));
    }
    if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device"); usb != nullptr) {
        DescribeUsb(usb, tty);
    } else if (parent != nullptr) {
        tty.ParentPath = Text(udev_device_get_devpath(parent));
    }
    return tty;
}

}  // namespace

UdevDeviceSource::UdevDeviceSource() : Context(udev_new()) {}

UdevDeviceSource::~UdevDeviceSource() { udev_unref(Context); }

std::vector<SerialDevice> UdevDeviceSource::Devices()
{
    if (Context == nullptr) {
        return {};
    }
    const EnumeratePtr enumerate(udev_enumerate_new(Context), &udev_enumerate_unref);
    // Most of the class are the virtual consoles tty0..tty63, none with a device behind it:
    // passing them over by name keeps a look to a fraction of a millisecond.
    if (enumerate == nullptr || udev_enumerate_add_match_subsystem(enumerate.get(), "tty") < 0 ||
        udev_enumerate_add_match_sysname(enumerate.get(), "tty[!0-9]*") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0) {
        return {};
    }
    std::vector<TtyRecord> ttys;
    for (udev_list_entry* entry = udev_enumerate_get_list_entry(enumerate.get()); entry != nullptr;
         entry = udev_list_entry_get_next(entry)) {
        const DevicePtr tty(udev_device_new_from_syspath(Context, udev_list_entry_get_name(entry)), &udev_device_unref);
        if (tty != nullptr) {
            ttys.push_back(RecordOf(tty.get()));
        }
    }
    return SerialDevicesFrom(ttys, ConsoleTtys(Context), UdevRunning(Context));
}
