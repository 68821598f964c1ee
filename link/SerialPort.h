// The one serial port the program talks through, and its line state.
#pragma once

#include "Win32.h"

extern HANDLE PortHandle;
extern LPCSTR PortName;
// The rate the last OpenPort chose for PortName, kept for reconnecting.
extern DWORD PortBaudRate;
extern DCB PortDcb;
extern COMSTAT CommStatus;
extern DWORD CommErrors;
extern const DWORD InputThreshold;
extern BYTE TxBuffer[256];
extern BYTE RxBuffer[256];
extern DWORD ReceivedCount;

LPCSTR PortNameFor(int portIndex);
DWORD BaudRateFor(int rateIndex);

// Loads "conf.inf", then opens the chosen port at the chosen rate, 8N1, no
// flow control, DTR and RTS inactive; when it cannot, the display waits and "Port is open".
void OpenPort();
void ClosePort();
bool PortIsOpen();
// Opens PortName again at PortBaudRate, quietly, so a device that went away or was never there
// is taken up when it comes. Nothing to do before a load has named a port.
void ReconnectPort();
// The open port's device is gone for good (unplugged, hung up); only a close helps.
bool PortDeviceGone();
// Discards unread input, then writes the bytes.
bool SendBytes(HANDLE port, const BYTE* bytes, DWORD count);
// Sleeps 3 ms at a time, up to 100 times, until some input is queued; ends at once when the
// port cannot report its queue, as nothing can arrive there.
void WaitForInput();
// Reads at most `maximum` of the bytes already queued.
void ReceiveBytes(HANDLE port, BYTE* buffer, DWORD* received, DWORD maximum);
