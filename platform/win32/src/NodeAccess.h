// Whether this user may open a device node, and what to do when not.
#pragma once

#include <string>

// Empty when the effective user may read and write `node` or when it is not there; else a
// sentence for the port's description saying that the device is there, that this user may
// not open it, and how to mend that.
std::string WhyNotOpenable(const std::string& node);
