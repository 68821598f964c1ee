// The link DIR/NAME through which the program finds the simulated port.
#pragma once

#include <string>

namespace thermosim {

class PortLink {
public:
    // Creates dir if missing and points dir/name at target, replacing an
    // existing link atomically. Throws std::runtime_error on failure.
    PortLink(const std::string& dir, const std::string& name, const std::string& target);
    // Removes the link unless another simulator has taken the name since.
    ~PortLink();
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

private:
    std::string Path;
    std::string Target;
};

}  // namespace thermosim
