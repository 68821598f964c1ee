#include "SerialPort.h"

#include <algorithm>

#include "ComPorts.h"
#include "ConfigFile.h"
#include "LinkSettings.h"
#include "Thermometer.h"

HANDLE PortHandle = nullptr;
LPCSTR PortName = nullptr;
DWORD PortBaudRate = 0;
DCB PortDcb{};
COMSTAT CommStatus{};
DWORD CommErrors = 0;
const DWORD InputThreshold = 0;
BYTE TxBuffer[256]{};
BYTE RxBuffer[256]{};
DWORD ReceivedCount = 0;

namespace {

constexpr LPCSTR PortNames[PortChoiceCount] = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"};
constexpr DWORD BaudRates[RateChoiceCount] = {38400, 57600, 115200};

constexpr int PollSleepMs = 3;
constexpr int PollTries = 100;

}  // namespace

LPCSTR PortNameFor(int portIndex)
{
    return (portIndex >= 0 && portIndex < PortChoiceCount) ? PortNames[portIndex] : PortNames[0];
}

DWORD BaudRateFor(int rateIndex)
{
    return (rateIndex >= 0 && rateIndex < RateChoiceCount) ? BaudRates[rateIndex] : BaudRates[RateChoiceCount - 1];
}

namespace {

bool OpenNamedPort()
{
    PortHandle = CreateFileA(PortName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (PortHandle == INVALID_HANDLE_VALUE) {
        return false;
    }
    PortDcb.DCBlength = sizeof(PortDcb);
    GetCommState(PortHandle, &PortDcb);
    PortDcb.BaudRate = PortBaudRate;
    PortDcb.Parity = NOPARITY;
    PortDcb.StopBits = ONESTOPBIT;
    PortDcb.ByteSize = 8;
    PortDcb.fParity = 1;
    PortDcb.fDtrControl = DTR_CONTROL_DISABLE;
    PortDcb.fRtsControl = RTS_CONTROL_DISABLE;
    PortDcb.fOutxCtsFlow = 0;
    PortDcb.fOutxDsrFlow = 0;
    PortDcb.fDsrSensitivity = 0;
    PortDcb.fAbortOnError = 0;
    PortDcb.fOutX = 0;
    PortDcb.fInX = 0;
    PortDcb.fErrorChar = 0;
    PortDcb.fNull = 0;
    SetCommState(PortHandle, &PortDcb);
    SetCommMask(PortHandle, EV_TXEMPTY);
    return true;
}

}  // namespace

void OpenPort()
{
    // Until a load succeeds there is no choice in force to reconnect to.
    PortName = nullptr;
    LoadLinkSettings();
    PortName = PortNameFor(LinkSettings.PortIndex);
    PortBaudRate = BaudRateFor(LinkSettings.RateIndex);
    // The user asked for the port: tried now, even if a holder refused it a moment ago.
    ForgetPortRefusals();
    if (!OpenNamedPort()) {
        // An old reading must not stay up as if live behind the box and until the quiet polls run out.
        ShowWaiting();
        MessageBoxA(nullptr, "Port is open", "Error!", MB_OK);
    }
}

void ClosePort()
{
    CloseHandle(PortHandle);
    PortHandle = INVALID_HANDLE_VALUE;
}

bool PortIsOpen() { return PortHandle != nullptr && PortHandle != INVALID_HANDLE_VALUE; }

void ReconnectPort()
{
    // Only the device the port had, or the one its link now names: never a stranger that
    // took over its kernel name.
    if (PortName == nullptr) {
        return;
    }
    FindComPorts();
    if (ComPortReachesItsDevice(PortName)) {
        OpenNamedPort();
    }
}

bool PortDeviceGone()
{
    return ClearCommError(PortHandle, &CommErrors, &CommStatus) == FALSE && GetLastError() == ERROR_DEVICE_REMOVED;
}

bool SendBytes(HANDLE port, const BYTE* bytes, DWORD count)
{
    PurgeComm(port, PURGE_RXCLEAR);
    DWORD written = 0;
    return WriteFile(port, bytes, count, &written, nullptr) == TRUE;
}

void WaitForInput()
{
    for (int tries = 0; tries < PollTries; ++tries) {
        Sleep(PollSleepMs);
        if (ClearCommError(PortHandle, &CommErrors, &CommStatus) == FALSE || CommStatus.cbInQue > InputThreshold) {
            return;
        }
    }
}

void ReceiveBytes(HANDLE port, BYTE* buffer, DWORD* received, DWORD maximum)
{
    ClearCommError(port, &CommErrors, &CommStatus);
    *received = 0;
    ReadFile(port, buffer, std::min(CommStatus.cbInQue, maximum), received, nullptr);
}
