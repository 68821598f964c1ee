// The Win32 serial calls on termios. I/O is synchronous; handles come from PortTable.
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "ComNumbers.h"
#include "ComPorts.h"
#include "DeviceFlock.h"
#include "DeviceSource.h"
#include "EarlyLook.h"
#include "LineSettings.h"
#include "LockFile.h"
#include "PortClaim.h"
#include "PortPath.h"
#include "PortTable.h"
#include "Refusals.h"
#include "TerminalUse.h"
#include "Win32.h"

namespace {

thread_local DWORD LastError = 0;

// Devices whose last open was refused by the tty's exclusive flag alone, no lock file or flock
// naming a holder.
std::set<std::string> FlagOnlyRefusals;

BOOL Fail(DWORD error)
{
    LastError = error;
    return FALSE;
}

// EIO and its kin are what a tty answers once it is hung up or its device unplugged; nothing
// but a close helps then.
BOOL FailWithErrno()
{
    return Fail(errno == EIO || errno == ENXIO || errno == ENODEV ? ERROR_DEVICE_REMOVED : ERROR_GEN_FAILURE);
}

HANDLE FailOpen(DWORD error)
{
    LastError = error;
    return INVALID_HANDLE_VALUE;
}

int OpenFlags(DWORD access)
{
    switch (access) {
        case GENERIC_READ:
            return O_RDONLY;
        case GENERIC_WRITE:
            return O_WRONLY;
        case GENERIC_READ | GENERIC_WRITE:
            return O_RDWR;
        default:
            return -1;
    }
}

int Permissions(int access)
{
    return access == O_RDONLY ? R_OK : access == O_WRONLY ? W_OK : R_OK | W_OK;
}

void CloseClaimed(int fd, const std::string& lockFile)
{
    ReleasePort(fd, lockFile);
    ::close(fd);
}

// What can be told without opening the device, since an open raises a modem's control lines:
// another program's lock file or flock, the kernel's console, a session's terminal, a refusal
// so lately that only another open could tell more.
bool InUseUnopened(const std::string& device)
{
    if (device.empty()) {
        return true;
    }
    const SerialDevice* seen = SeenDevice(device);
    if (RefusedLately(device) || LockFileHeld(device) || FlockHeld(device) || (seen != nullptr && seen->Console)) {
        return true;
    }
    return TerminalInUse(device, seen != nullptr);
}

// Pseudo-terminals have no modem lines; their refusal is expected and not an error.
void SetModemLine(int fd, int line, bool raised) { ::ioctl(fd, raised ? TIOCMBIS : TIOCMBIC, &line); }

}  // namespace

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   [[maybe_unused]] SECURITY_ATTRIBUTES* lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile)
{
    // Ports are exclusive and synchronous here, so sharing or overlapped I/O cannot be honoured.
    const int access = OpenFlags(dwDesiredAccess);
    if (access < 0 || dwShareMode != 0 || dwCreationDisposition != OPEN_EXISTING || dwFlagsAndAttributes != 0 ||
        hTemplateFile != nullptr) {
        return FailOpen(ERROR_INVALID_PARAMETER);
    }
    const int number = ComPortNumber(lpFileName);
    if (number == 0) {
        return FailOpen(ERROR_INVALID_PARAMETER);
    }
    AwaitEarlyPortLook();
    FindComPorts();
    // After OK or a restart too, never the stranger that took a kernel name since.
    if (!KernelNameReachesItsAdapter(number)) {
        return FailOpen(ERROR_GEN_FAILURE);
    }
    const std::string path = ComPortPath(lpFileName);
    const std::string device = path.empty() ? path : DeviceBehind(path);
    // The open would be refused anyway; asked first, it spares a port that waits for a
    // permission the reading of every process at each retry.
    if (!device.empty() && ::faccessat(AT_FDCWD, device.c_str(), Permissions(access), AT_EACCESS) != 0 &&
        errno == EACCES) {
        return FailOpen(ERROR_GEN_FAILURE);
    }
    if (InUseUnopened(device)) {
        return FailOpen(ERROR_GEN_FAILURE);
    }
    // Non-blocking so a line without carrier cannot hang the open.
    const int fd = ::open(path.c_str(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // EBUSY is the exclusive flag's answer to all but root; no lock named a holder.
        if (errno == EBUSY) {
            FlagOnlyRefusals.insert(device);
            NoteRefusal(device);
        }
        return FailOpen(ERROR_GEN_FAILURE);
    }
    const std::optional<std::string> lockFile = ::isatty(fd) ? ClaimPort(fd, path) : std::nullopt;
    if (!lockFile) {
        ::close(fd);
        NoteRefusal(device);
        return FailOpen(ERROR_GEN_FAILURE);
    }
    FlagOnlyRefusals.erase(device);
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        CloseClaimed(fd, *lockFile);
        return FailOpen(ERROR_GEN_FAILURE);
    }
    const HANDLE handle = PortAdd(fd, *lockFile);
    if (handle == INVALID_HANDLE_VALUE) {
        CloseClaimed(fd, *lockFile);
        return FailOpen(ERROR_GEN_FAILURE);
    }
    RememberReached(number, path);
    CurrentDeviceSource().LetGo();
    return handle;
}

BOOL CloseHandle(HANDLE hObject)
{
    const std::optional<Port> port = PortRemove(hObject);
    if (!port) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // Linux releases the descriptor even when close reports an error, so the handle is gone.
    CloseClaimed(port->Fd, port->LockFile);
    return TRUE;
}

BOOL GetCommState(HANDLE hFile, DCB* lpDCB)
{
    const Port* port = PortFind(hFile);
    if (port == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    termios settings{};
    if (lpDCB == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (::tcgetattr(port->Fd, &settings) != 0) {
        return FailWithErrno();
    }
    DWORD dtr = port->DtrControl;
    // Asked for handshake but the line no longer has it: the driver left RTS as it held it, normally raised.
    DWORD rts = port->RtsControl == RTS_CONTROL_HANDSHAKE ? RTS_CONTROL_ENABLE : port->RtsControl;
    int lines = 0;
    if (::ioctl(port->Fd, TIOCMGET, &lines) == 0) {
        dtr = (lines & TIOCM_DTR) != 0 ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        rts = (lines & TIOCM_RTS) != 0 ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    }
    DCB dcb{};
    dcb.DCBlength = lpDCB->DCBlength;
    TermiosToDcb(settings, dtr, rts, dcb);
    *lpDCB = dcb;
    return TRUE;
}

BOOL SetCommState(HANDLE hFile, DCB* lpDCB)
{
    Port* port = PortFind(hFile);
    if (port == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    termios settings{};
    if (::tcgetattr(port->Fd, &settings) != 0) {
        return FailWithErrno();
    }
    if (lpDCB == nullptr || !DcbToTermios(*lpDCB, settings)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (::tcsetattr(port->Fd, TCSANOW, &settings) != 0) {
        return FailWithErrno();
    }
    SetModemLine(port->Fd, TIOCM_DTR, lpDCB->fDtrControl == DTR_CONTROL_ENABLE);
    if (lpDCB->fRtsControl != RTS_CONTROL_HANDSHAKE) {
        SetModemLine(port->Fd, TIOCM_RTS, lpDCB->fRtsControl == RTS_CONTROL_ENABLE);
    }
    port->DtrControl = lpDCB->fDtrControl;
    port->RtsControl = lpDCB->fRtsControl;
    return TRUE;
}

// Nothing here waits for comm events, so the mask has nothing to steer.
BOOL SetCommMask(HANDLE hFile, [[maybe_unused]] DWORD dwEvtMask)
{
    return PortFind(hFile) != nullptr ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

BOOL PurgeComm(HANDLE hFile, DWORD dwFlags)
{
    constexpr DWORD known = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
    const Port* port = PortFind(hFile);
    if (port == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if ((dwFlags & ~known) != 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // The abort flags need nothing: with synchronous I/O no operation is ever pending.
    if ((dwFlags & PURGE_RXCLEAR) != 0 && ::tcflush(port->Fd, TCIFLUSH) != 0) {
        return FailWithErrno();
    }
    if ((dwFlags & PURGE_TXCLEAR) != 0 && ::tcflush(port->Fd, TCOFLUSH) != 0) {
        return FailWithErrno();
    }
    return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               [[maybe_unused]] OVERLAPPED* lpOverlapped)
{
    if (lpNumberOfBytesWritten != nullptr) {
        *lpNumberOfBytesWritten = 0;
    }
    const Port* port = PortFind(hFile);
    if (port == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (lpBuffer == nullptr && nNumberOfBytesToWrite != 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const auto* bytes = static_cast<const unsigned char*>(lpBuffer);
    DWORD done = 0;
    while (done < nNumberOfBytesToWrite) {
        const ssize_t wrote = ::write(port->Fd, bytes + done, nNumberOfBytesToWrite - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0) {
            FailWithErrno();
            break;
        }
        if (wrote == 0) {
            Fail(ERROR_GEN_FAILURE);
            break;
        }
        done += static_cast<DWORD>(wrote);
    }
    if (lpNumberOfBytesWritten != nullptr) {
        *lpNumberOfBytesWritten = done;
    }
    return done == nNumberOfBytesToWrite ? TRUE : FALSE;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              [[maybe_unused]] OVERLAPPED* lpOverlapped)
{
    if (lpNumberOfBytesRead != nullptr) {
        *lpNumberOfBytesRead = 0;
    }
    const Port* port = PortFind(hFile);
    if (port == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (lpBuffer == nullptr && nNumberOfBytesToRead != 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // VMIN = VTIME = 0: one read returns at once with what is queued, at most the count asked.
    ssize_t got = 0;
    do {
        got = ::read(port->Fd, lpBuffer, nNumberOfBytesToRead);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return FailWithErrno();
    }
    if (lpNumberOfBytesRead != nullptr) {
        *lpNumberOfBytesRead = static_cast<DWORD>(got);
    }
    return TRUE;
}

BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, COMSTAT* lpStat)
{
    const Port* port = PortFind(hFile);
    if (port == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    int queuedIn = 0;
    // FIONREAD fails once the device is gone: the program's sign of an unplugged port.
    if (::ioctl(port->Fd, FIONREAD, &queuedIn) != 0) {
        return FailWithErrno();
    }
    int queuedOut = 0;
    if (::ioctl(port->Fd, TIOCOUTQ, &queuedOut) != 0) {
        queuedOut = 0;
    }
    if (lpErrors != nullptr) {
        *lpErrors = 0;
    }
    if (lpStat != nullptr) {
        *lpStat = COMSTAT{0, static_cast<DWORD>(queuedIn), static_cast<DWORD>(queuedOut)};
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile)
{
    const Port* port = PortFind(hFile);
    if (port == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    while (::tcdrain(port->Fd) != 0) {
        if (errno != EINTR) {
            return FailWithErrno();
        }
    }
    return TRUE;
}

void Sleep(DWORD dwMilliseconds)
{
    timespec wanted{};
    wanted.tv_sec = static_cast<time_t>(dwMilliseconds / 1000);
    wanted.tv_nsec = static_cast<long>(dwMilliseconds % 1000) * 1000000L;
    timespec left{};
    while (::nanosleep(&wanted, &left) != 0 && errno == EINTR) {
        wanted = left;
    }
}

DWORD GetLastError() { return LastError; }

void ForgetPortRefusals() { ForgetRefusals(); }

bool ComPortHeldByFlagOnly(const char* name)
{
    const std::string path = ComPortNumber(name) != 0 ? ComPortPath(name) : std::string();
    return !path.empty() && FlagOnlyRefusals.contains(DeviceBehind(path));
}
