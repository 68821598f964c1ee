// Whether a tty is some process's controlling terminal: a shell's pseudo-terminal, a getty's
// line. Such a tty is in use whoever holds it, and no lock says so.
#pragma once

#include <string>

// Compared by device number, so a holder that reaches the tty by another node counts.
bool IsControllingTerminal(const std::string& device);

// As IsControllingTerminal, and where other processes are hidden from this one, every tty but
// a serial device's (a USB adapter, a board's UART) is taken to be in use.
bool TerminalInUse(const std::string& device, bool serialDevice);

// Reads every process's terminal now, for the next check to use if it comes within a couple of
// seconds; run off the thread that starts the windows, while they start.
void ScanTerminalsEarly();
