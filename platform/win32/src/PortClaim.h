// Keeps other serial programs off an open port by the three conventions they go by: flock,
// the tty's exclusive flag and a UUCP lock file.
#pragma once

#include <optional>
#include <string>

// Claims the tty open on fd, reached by `path`. Gives the lock file's path (empty when the
// lock folder takes none); nullopt, with nothing taken, when another program holds the port
// by any of the conventions. The flock lasts until fd is closed.
std::optional<std::string> ClaimPort(int fd, const std::string& path);

// Gives back the flag and lock file ClaimPort took, also when the device has gone. Close fd
// after it, so the flock keeps another of us out until all is given back.
void ReleasePort(int fd, const std::string& lockFile);
