#include "ComNumbers.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ComPorts.h"
#include "Win32.h"
#include "KeptAdapter.h"
#include "NodeAccess.h"
#include "PortPath.h"
#include "UsbSocket.h"
#include "Windows1252.h"

namespace {

using Clock = std::chrono::steady_clock;

// Ticks a second apart may come early by the timer's slack; a look is cheap, a missed one costs
// a second of reconnecting.
constexpr auto LookInterval = std::chrono::milliseconds(900);
constexpr int ComCount = 8;
const char* const Dash = " \x97 ";

struct Reached {
    bool Known = false;
    // The link's text at the open; nullopt when the board's UART was reached without one.
    std::optional<std::string> LinkText;
    std::string Identity;
    std::string Name;
};

std::vector<SerialDevice> Seen;
std::optional<Clock::time_point> LastLook;
std::array<Reached, ComCount + 1> LastReached;
// What each stable name was seen to be this run, to name it while it is unplugged.
std::map<std::string, std::string> SeenNames;

std::optional<std::string> LinkText(const std::string& link)
{
    // readlink itself: the C++ library's path parsing is code no other start-up step touches.
    std::string target(256, '\0');
    for (;;) {
        const ssize_t got = ::readlink(link.c_str(), target.data(), target.size());
        if (got < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(got) < target.size()) {
            target.resize(static_cast<std::size_t>(got));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

bool Exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool NumberedByBoard(const SerialDevice& device)
{
    return device.BoardPort >= 0 && device.BoardPort < ComCount && !device.Console;
}


// UTF-8, as udev gives it.
std::string RawNameOf(const SerialDevice& device)
{
    if (device.Model.empty()) {
        return {};
    }
    // Without a serial number, two adapters of one model differ only in where they are plugged.
    const std::string socket = UsbSocketOf(device.StableName);
    const std::string which = !device.SerialNumber.empty() ? ", serial " + device.SerialNumber
                              : !socket.empty()            ? ", " + socket
                                                           : "";
    return device.Model + which;
}

std::string NameOf(const SerialDevice& device) { return Utf8ToWindows1252(RawNameOf(device)); }

std::string BelowDev(const std::string& node)
{
    constexpr std::string_view Dev = "/dev/";
    return node.starts_with(Dev) ? node.substr(Dev.size()) : node.substr(node.find_last_of('/') + 1);
}

// udev's by-id names read "usb-Maker_Model_Serial-if00-port0"; by-path names tell only the socket.
std::string NameFromLinkText(const std::string& text)
{
    if (std::string socket = UsbSocketOf(text); !socket.empty()) {
        return socket;
    }
    std::string name = text.substr(text.find_last_of('/') + 1);
    for (const std::string_view bus : {"usb-", "pci-", "platform-"}) {
        if (name.starts_with(bus)) {
            name.erase(0, bus.size());
            break;
        }
    }
    const std::size_t interface = name.rfind("-if");
    if (interface != std::string::npos && interface > 0) {
        name.erase(interface);
    }
    std::replace(name.begin(), name.end(), '_', ' ');
    return Utf8ToWindows1252(name);
}

// A link to a link (by-id, by-path) follows its adapter wherever the kernel puts it; a link to
// a node names whichever device the kernel puts there.
bool NamesANode(const std::string& linkText)
{
    const std::string target = linkText.starts_with('/') ? linkText : PortsFolder() + "/" + linkText;
    struct stat info {};
    return ::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode);
}

// The adapter COMn reached when its link read `linkText`: this run's open, else the file kept
// beside the link.
std::optional<KeptAdapter> ReachedThrough(int number, const std::string& linkText)
{
    const Reached& reached = LastReached[number];
    if (reached.Known && reached.LinkText == linkText) {
        return reached.Identity.empty() ? std::nullopt
                                        : std::optional(KeptAdapter{linkText, reached.Identity, reached.Name});
    }
    std::optional<KeptAdapter> kept = RecallAdapter(number);
    return kept && kept->LinkText == linkText ? kept : std::nullopt;
}

struct PortsTable {
    std::array<bool, ComCount + 1> Taken{};
    std::array<std::string, ComCount + 1> Text;
    std::array<std::string, ComCount + 1> Device;

    bool HasNumberFor(const SerialDevice& device) const
    {
        for (int n = 1; n <= ComCount; ++n) {
            if (Taken[n] && (Text[n] == device.StableName || Device[n] == device.Node)) {
                return true;
            }
        }
        return false;
    }
};

PortsTable ReadPortsTable()
{
    PortsTable table;
    for (int n = 1; n <= ComCount; ++n) {
        const std::string link = ComPortLink(n);
        if (Exists(link)) {
            table.Taken[n] = true;
            table.Text[n] = LinkText(link).value_or("");
            table.Device[n] = DeviceBehind(link);
        }
    }
    return table;
}

// Held while the table is read and links are added: two programs numbering at once would each
// see a number free and give one device two.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder) : Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        // A folder that cannot be locked is numbered without.
        while (Fd >= 0 && ::flock(Fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FolderLock()
    {
        if (Fd >= 0) {
            ::close(Fd);
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int Fd;
};

// Links are only ever added on free numbers: a link there is the user's word, or our own from
// an earlier run, and either way it stands.
void NumberNewDevices()
{
    const std::string folder = PortsFolder();
    std::vector<const SerialDevice*> others;
    for (const SerialDevice& device : Seen) {
        if ((device.BoardPort < 0 || device.BoardPort >= ComCount) && !device.Console) {
            others.push_back(&device);
        }
    }
    if (folder.empty() || others.empty()) {
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const FolderLock lock(folder);
    PortsTable table = ReadPortsTable();
    for (const SerialDevice& device : Seen) {
        if (NumberedByBoard(device)) {
            table.Taken[device.BoardPort + 1] = true;
        }
    }
    std::sort(others.begin(), others.end(), [](auto* a, auto* b) { return a->Node < b->Node; });
    for (const SerialDevice* device : others) {
        // Only a name that follows the device may be written: a kernel name passes to
        // whichever adapter comes next.
        if (device->StableName.empty() || table.HasNumberFor(*device)) {
            continue;
        }
        for (int n = 1; n <= ComCount; ++n) {
            if (table.Taken[n]) {
                continue;
            }
            // Taken either way: a link that appeared since the read is another program's.
            table.Taken[n] = true;
            if (::symlink(device->StableName.c_str(), ComPortLink(n).c_str()) == 0) {
                // A kernel name (no udev) waits for this adapter from the start.
                if (device->StableName == device->Node && !device->Identity.empty()) {
                    KeepAdapter(n, {device->StableName, device->Identity, RawNameOf(*device)});
                }
                table.Text[n] = device->StableName;
                table.Device[n] = device->Node;
                break;
            }
        }
    }
}

}  // namespace

void FindComPorts()
{
    const Clock::time_point now = Clock::now();
    if (LastLook && now - *LastLook < LookInterval) {
        return;
    }
    LastLook = now;
    Seen = CurrentDeviceSource().Devices();
    for (const SerialDevice& device : Seen) {
        if (const std::string name = NameOf(device); !name.empty() && !device.StableName.empty()) {
            SeenNames[device.StableName] = name;
        }
    }
    NumberNewDevices();
}

std::string DescribeComPort(const char* name)
{
    const int number = ComPortNumber(name);
    const std::string link = ComPortLink(number);
    std::string node;
    std::string description;
    if (!link.empty() && Exists(link)) {
        node = DeviceBehind(link);
        if (node.empty()) {
            const std::string text = LinkText(link).value_or("");
            const auto known = SeenNames.find(text);
            return (known != SeenNames.end() ? known->second : NameFromLinkText(text)) + Dash + "not plugged in";
        }
        const SerialDevice* device = SeenDevice(node);
        const std::string deviceName = device == nullptr           ? ""
                                       : NumberedByBoard(*device) ? "serial port on the board"
                                                                  : NameOf(*device);
        description = deviceName.empty() ? BelowDev(node) : BelowDev(node) + Dash + deviceName;
        if (!KernelNameReachesItsAdapter(number)) {
            const std::optional<KeptAdapter> kept = ReachedThrough(number, LinkText(link).value_or(""));
            return description + Dash + "waits for " + Utf8ToWindows1252(kept && !kept->Name.empty() ? kept->Name : "its own adapter");
        }
    } else if (node = BoardUartFor(number); !node.empty()) {
        description = BelowDev(node) + Dash + "serial port on the board";
    } else {
        return "no device";
    }
    // The box says only "Port is open"; this is where a user who may not open it finds why.
    std::string refusal = WhyNotOpenable(node);
    if (refusal.empty() && ComPortHeldByFlagOnly(name)) {
        refusal = "held by another program's exclusive flag";
    }
    return refusal.empty() ? description : description + Dash + refusal;
}

bool ComPortReachesItsDevice(const char* name)
{
    const int number = ComPortNumber(name);
    if (number == 0) {
        return true;
    }
    const std::string link = ComPortLink(number);
    if (link.empty() || !LinkText(link)) {
        // Never from a link that went to the board's UART behind the same number.
        return !(LastReached[number].Known && LastReached[number].LinkText);
    }
    return KernelNameReachesItsAdapter(number);
}

bool KernelNameReachesItsAdapter(int number)
{
    const std::string link = ComPortLink(number);
    const std::optional<std::string> text = link.empty() ? std::nullopt : LinkText(link);
    // A link the user pointed elsewhere names the device they want now: what was reached
    // through the old one does not speak for it.
    const std::optional<KeptAdapter> kept = text && NamesANode(*text) ? ReachedThrough(number, *text) : std::nullopt;
    const std::string node = kept ? DeviceBehind(link) : "";
    if (node.empty()) {
        return true;
    }
    const SerialDevice* device = SeenDevice(node);
    return device != nullptr && device->Identity == kept->Identity;
}

std::string BoardUartFor(int number)
{
    for (const SerialDevice& device : Seen) {
        if (NumberedByBoard(device) && device.BoardPort + 1 == number) {
            return device.Node;
        }
    }
    return {};
}

const SerialDevice* SeenDevice(const std::string& node)
{
    const auto found = std::find_if(Seen.begin(), Seen.end(), [&](const SerialDevice& d) { return d.Node == node; });
    return found != Seen.end() ? &*found : nullptr;
}

void RememberReached(int number, const std::string& path)
{
    if (number < 1 || number > ComCount) {
        return;
    }
    const SerialDevice* device = SeenDevice(DeviceBehind(path));
    const std::optional<std::string> text =
        path == ComPortLink(number) ? LinkText(path) : std::optional<std::string>();
    const std::string identity = device != nullptr ? device->Identity : "";
    const std::string name = device != nullptr ? RawNameOf(*device) : "";
    LastReached[number] = Reached{true, text, identity, name};
    // Kept beside the link, so that the port waits for this adapter after a restart too.
    if (text && NamesANode(*text) && !identity.empty()) {
        KeepAdapter(number, {*text, identity, name});
    }
}

void ForgetLastLook() { LastLook.reset(); }

void ForgetComPorts()
{
    Seen.clear();
    LastLook.reset();
    LastReached = {};
    SeenNames.clear();
}
