#include "UdevDeviceSource.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string_view>

#include "TtyRecords.h"

namespace {

using DevicePtr = std::unique_ptr<udev_device, decltype(&udev_device_unref)>;
using EnumeratePtr = std::unique_ptr<udev_enumerate, decltype(&udev_enumerate_unref)>;
using ContextPtr = std::unique_ptr<udev, decltype(&udev_unref)>;

std::string Text(const char* value) { return value != nullptr ? value : ""; }

// The ttys the kernel writes its messages to, as /sys/class/tty/console/active lists them.
std::set<std::string> ConsoleTtys(const UdevLibrary& lib, udev* context)
{
    std::set<std::string> names;
    const DevicePtr console(lib.DeviceNewFromSubsystemSysname(context, "tty", "console"), lib.DeviceUnref);
    // Split by hand: a string stream would set up the C++ locale, a few hundred KiB resident.
    const std::string listed = console != nullptr ? Text(lib.DeviceGetSysattrValue(console.get(), "active")) : "";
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

void DescribeUsb(const UdevLibrary& lib, udev_device* usb, TtyRecord& tty)
{
    tty.Usb = true;
    tty.UsbVendor = Text(lib.DeviceGetSysattrValue(usb, "idVendor"));
    tty.UsbProduct = Text(lib.DeviceGetSysattrValue(usb, "idProduct"));
    tty.UsbSerial = Text(lib.DeviceGetSysattrValue(usb, "serial"));
    tty.UsbModel = Text(lib.DeviceGetSysattrValue(usb, "product"));
    if (tty.UsbModel.empty()) {
        tty.UsbModel = Text(lib.DeviceGetPropertyValue(usb, "ID_MODEL_FROM_DATABASE"));
    }
}

// Where udev runs, its links and properties are the truth about a device; elsewhere there are
// none to wait for.
bool UdevRunning(const UdevLibrary& lib, udev* context)
{
    const std::unique_ptr<udev_queue, decltype(&udev_queue_unref)> queue(lib.QueueNew(context), lib.QueueUnref);
    return queue != nullptr && lib.QueueGetUdevIsActive(queue.get()) > 0;
}

TtyRecord RecordOf(const UdevLibrary& lib, udev_device* device)
{
    TtyRecord tty;
    tty.SysName = Text(lib.DeviceGetSysname(device));
    tty.Node = Text(lib.DeviceGetDevnode(device));
    udev_device* parent = lib.DeviceGetParent(device);
    tty.HasParent = parent != nullptr;
    tty.Initialized = lib.DeviceGetIsInitialized(device) > 0;
    if (tty.SysName.starts_with("ttyS")) {
        if (const char* type = lib.DeviceGetSysattrValue(device, "type"); type != nullptr) {
            tty.UartType = type;
        }
    }
    for (udev_list_entry* link = lib.DeviceGetDevlinksListEntry(device); link != nullptr;
         link = lib.ListEntryGetNext(link)) {
        tty.Links.emplace_back(lib.ListEntryGetName(link));
    }
    for (udev_list_entry* property = lib.DeviceGetPropertiesListEntry(device); property != nullptr;
         property = lib.ListEntryGetNext(property)) {
        tty.Properties.emplace(lib.ListEntryGetName(property), Text(lib.ListEntryGetValue(property)));
    }
    if (udev_device* usb = lib.DeviceGetParentWithSubsystemDevtype(device, "usb", "usb_device"); usb != nullptr) {
        DescribeUsb(lib, usb, tty);
    } else if (parent != nullptr) {
        tty.ParentPath = Text(lib.DeviceGetDevpath(parent));
    }
    return tty;
}

}  // namespace

std::vector<SerialDevice> UdevDeviceSource::Devices()
{
    // Kept loaded between looks, a port that waits for its device looks every second.
    if (Library == nullptr) {
        Library = std::make_unique<UdevLibrary>();
    }
    const UdevLibrary& lib = *Library;
    const ContextPtr context(lib.Loaded() ? lib.New() : nullptr, lib.Unref);
    if (context == nullptr) {
        return {};
    }
    const EnumeratePtr enumerate(lib.EnumerateNew(context.get()), lib.EnumerateUnref);
    // Most of the class are the virtual consoles tty0..tty63, none with a device behind it:
    // passing them over by name keeps a look to a fraction of a millisecond.
    if (enumerate == nullptr || lib.EnumerateAddMatchSubsystem(enumerate.get(), "tty") < 0 ||
        lib.EnumerateAddMatchSysname(enumerate.get(), "tty[!0-9]*") < 0 || lib.EnumerateScanDevices(enumerate.get()) < 0) {
        return {};
    }
    std::vector<TtyRecord> ttys;
    for (udev_list_entry* entry = lib.EnumerateGetListEntry(enumerate.get()); entry != nullptr;
         entry = lib.ListEntryGetNext(entry)) {
        const DevicePtr tty(lib.DeviceNewFromSyspath(context.get(), lib.ListEntryGetName(entry)), lib.DeviceUnref);
        if (tty != nullptr) {
            ttys.push_back(RecordOf(lib, tty.get()));
        }
    }
    return SerialDevicesFrom(ttys, ConsoleTtys(lib, context.get()), UdevRunning(lib, context.get()));
}

void UdevDeviceSource::LetGo() { Library.reset(); }
