#include "TtyRecords.h"

#include <string_view>
#include <utility>

namespace {

constexpr std::string_view ById = "/dev/serial/by-id/";
constexpr std::string_view ByPath = "/dev/serial/by-path/";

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

std::string Property(const TtyRecord& tty, const std::string& name)
{
    const auto found = tty.Properties.find(name);
    return found != tty.Properties.end() ? found->second : "";
}

std::string FirstLink(const TtyRecord& tty, std::string_view folder, const std::set<std::string>& shared)
{
    for (const std::string& link : tty.Links) {
        if (link.starts_with(folder) && !shared.contains(link)) {
            return link;
        }
    }
    return {};
}

// A by-id name is made of maker, model and serial number: two adapters with no serial number
// (or a cloned one) both claim it, and udev points it at the one plugged last.
std::set<std::string> SharedLinks(const std::vector<TtyRecord>& ttys)
{
    std::set<std::string> seen;
    std::set<std::string> shared;
    for (const TtyRecord& tty : ttys) {
        for (const std::string& link : tty.Links) {
            if (!seen.insert(link).second) {
                shared.insert(link);
            }
        }
    }
    return shared;
}

// ModemManager's rules mark the ports of the modems they know by their use. It marks every
// tty a candidate, and the thermometer rule the README gives ignores the device: neither says
// modem.
bool ModemPort(const TtyRecord& tty)
{
    for (const auto& [name, value] : tty.Properties) {
        if (value.empty() || value == "0") {
            continue;
        }
        const std::string_view key = name;
        if (key.starts_with("ID_MM_PORT_TYPE_") || key == "ID_MM_PORT_IGNORE" || key == "ID_MM_ERICSSON_MBM" ||
            (key.starts_with("ID_MM_") && key.ends_with("_TAGGED"))) {
            return true;
        }
    }
    return false;
}

// A device with a serial number is the adapter wherever it is plugged; one without is told
// apart only by its socket.
std::string StableNameOf(const TtyRecord& tty, const std::set<std::string>& shared, bool udevRunning)
{
    std::string name;
    if (!Property(tty, "ID_SERIAL_SHORT").empty()) {
        name = FirstLink(tty, ById, shared);
    }
    if (name.empty()) {
        name = FirstLink(tty, ByPath, shared);
    }
    return name.empty() && !udevRunning ? tty.Node : name;
}

}  // namespace

std::vector<SerialDevice> SerialDevicesFrom(const std::vector<TtyRecord>& ttys, const std::set<std::string>& consoles,
                                            bool udevRunning)
{
    const std::set<std::string> shared = SharedLinks(ttys);
    std::vector<SerialDevice> found;
    for (const TtyRecord& tty : ttys) {
        if (!tty.HasParent || tty.Node.empty() || (udevRunning && !tty.Initialized)) {
            continue;
        }
        // A Bluetooth binding connects when opened; it is no adapter plugged in for this.
        if (tty.SysName.starts_with("rfcomm") || ModemPort(tty)) {
            continue;
        }
        SerialDevice device;
        device.Node = tty.Node;
        device.BoardPort = BoardPortOf(tty.SysName);
        // A UART type of 0 is the kernel's "unknown": no chip answers at that address.
        if (device.BoardPort >= 0 && (!tty.UartType || *tty.UartType == "0")) {
            continue;
        }
        device.Console = consoles.contains(tty.SysName);
        device.StableName = StableNameOf(tty, shared, udevRunning);
        if (tty.Usb) {
            device.SerialNumber = tty.UsbSerial;
            device.Model = tty.UsbModel;
            device.Identity = "usb:" + tty.UsbVendor + ":" + tty.UsbProduct + ":" + tty.UsbSerial + ":" + tty.UsbModel;
        } else {
            device.Identity = tty.ParentPath;
        }
        found.push_back(std::move(device));
    }
    return found;
}
