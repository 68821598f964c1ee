// Whether a tty is some process's controlling terminal: a shell's pseudo-terminal, a getty's
// line. Such a tty is in use whoever holds it, and no lock says so.
#pragma once

#include <string>

bool IsControllingTerminal(const std::string& device);
