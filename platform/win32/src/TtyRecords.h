// What udev tells of each tty, and which of them are serial devices to number. Decided from
// these records alone, so that tests can give the machine's answers.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DeviceSource.h"

struct TtyRecord {
    std::string SysName;
    // Empty when the tty has no node.
    std::string Node;
    // Virtual consoles and the like have no device behind them.
    bool HasParent = false;
    // udev has run its rules on it: its links are made and its properties set.
    bool Initialized = false;
    // The UART type a ttyS reports; nullopt for other ttys.
    std::optional<std::string> UartType;
    std::vector<std::string> Links;
    std::map<std::string, std::string> Properties;
    // The USB device it belongs to, when it is on USB.
    bool Usb = false;
    std::string UsbVendor;
    std::string UsbProduct;
    std::string UsbSerial;
    std::string UsbModel;
    // The parent's device path, for a device off USB.
    std::string ParentPath;
};

// `consoles`: the ttys the kernel writes its messages to. `udevRunning`: a udev daemon makes
// the machine's links, so a device it has not finished with is passed over and a device it
// gives no stable name has none (no kernel name stands in).
std::vector<SerialDevice> SerialDevicesFrom(const std::vector<TtyRecord>& ttys, const std::set<std::string>& consoles,
                                            bool udevRunning);
