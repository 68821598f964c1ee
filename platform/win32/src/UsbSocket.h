// Where a USB device is plugged, for a person, read from its /dev/serial/by-path name.
#pragma once

#include <string>

// "USB socket 3" for ".../pci-0000:00:14.0-usb-0:3:1.0-port0", "USB socket 1, hub port 4"
// behind a hub, with ", port 2" for an adapter's second port; empty for a name that tells no
// USB socket.
std::string UsbSocketOf(const std::string& byPathName);
