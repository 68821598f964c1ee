// The open ports, named by opaque handles that are never descriptors.
#pragma once

#include <optional>
#include <string>

#include "Win32.h"

struct Port {
    int Fd = -1;
    // Empty when none was taken. Kept from the open: at close the device may be gone and no
    // longer tell its name.
    std::string LockFile;
    // Last modem line settings asked for; reported where the device cannot say (pseudo-terminals).
    DWORD DtrControl = DTR_CONTROL_ENABLE;
    DWORD RtsControl = RTS_CONTROL_ENABLE;
};

// Takes charge of fd and its lock file; INVALID_HANDLE_VALUE when the table is full.
HANDLE PortAdd(int fd, const std::string& lockFile);

// The port a handle names, or nullptr for null, INVALID_HANDLE_VALUE, closed or forged handles.
// Closing a handle while another thread uses it is the caller's error, as on Windows.
Port* PortFind(HANDLE handle);

// Forgets the port and gives it back; nullopt if the handle names no port.
std::optional<Port> PortRemove(HANDLE handle);
