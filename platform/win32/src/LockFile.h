// UUCP lock files: the convention by which serial programs (terminal programs, modem and
// fax software, dial-out tools) tell each other a device is in use.
#pragma once

#include <optional>
#include <string>

// "LCK.." and the device's name. Below /dev the name is the path under /dev with each '/'
// made '_' (/dev/ttyUSB0 -> LCK..ttyUSB0, /dev/pts/5 -> LCK..pts_5), so that devices in
// different folders cannot share a lock; elsewhere it is the base name. `device` must be
// fully resolved, so that every link to one device names the same lock.
std::string LockFileName(const std::string& device);

// Whether a live process, this one included, holds `device` by its lock file: looked at
// before the device is opened, since an open alone raises a modem's control lines. A lock
// naming this process that it did not take (an earlier run's, the PID since reused), or a
// process that started after the lock was written, holds nothing.
bool LockFileHeld(const std::string& device);

// Takes the lock on `device`. Gives its path, or an empty path when the lock folder is
// missing or not writable and the port goes on without one; nullopt when a live process,
// this one included, holds the device. A lock left by a dead process,
// or one that has held no process number for some seconds, is removed first.
std::optional<std::string> TakeLockFile(const std::string& device);

// Removes a lock TakeLockFile gave, as long as it is still ours. Empty: nothing to do.
void DropLockFile(const std::string& path);

// The folder locks live in instead of /run/lock (/var/lock where that is missing), so tests
// keep theirs apart; empty goes back to the system's. Gives the folder it replaces.
std::string SetLockFolder(const std::string& folder);
