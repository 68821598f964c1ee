// The open ports, named by opaque handles that are never descriptors.
#pragma once

#include "Win32.h"

struct Port {
    int Fd = -1;
    DWORD EventMask = 0;
    // Last modem line settings asked for; reported where the device cannot say (pseudo-terminals).
    DWORD DtrControl = DTR_CONTROL_ENABLE;
    DWORD RtsControl = RTS_CONTROL_ENABLE;
};

// Takes charge of fd; INVALID_HANDLE_VALUE when the table is full.
HANDLE PortAdd(int fd);

// The port a handle names, or nullptr for null, INVALID_HANDLE_VALUE, closed or forged handles.
// Closing a handle while another thread uses it is the caller's error, as on Windows.
Port* PortFind(HANDLE handle);

// Forgets the port and gives back its descriptor; -1 if the handle names no port.
int PortRemove(HANDLE handle);
