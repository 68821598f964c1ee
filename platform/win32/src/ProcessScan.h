// What /proc tells of other processes: their terminals, their open files, and whether they
// can be seen at all.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

enum class Holds { Yes, No, Unknown };

// A process that has a controlling terminal: its PID as /proc names it, and the terminal's
// number as field 7 of its stat line encodes it.
struct TerminalOwner {
    std::string Pid;
    unsigned long Terminal = 0;
};

// Every visible process that has a controlling terminal.
std::vector<TerminalOwner> TerminalOwners();

// How many times TerminalOwners has read every process: its cost grows with the machine, so
// tests check where it is spent.
unsigned long TerminalScans();

// The terminal of process `pid` as field 7 of its stat line encodes it; 0 when it has none or
// is gone.
unsigned long TerminalOf(int pid);

// `device` as field 7 of a stat line encodes a device number.
unsigned long StatTerminalNumber(dev_t device);

// Whether process `pid` has the tty `tty` open, by any node of it: the same device number
// and, for a pseudo-terminal, the same instance (each numbers its terminals from 0 again).
// Unknown when its descriptors cannot be read (another user's process). In this process,
// descriptor `except` is not counted.
Holds HoldsOpen(const std::string& pid, const struct stat& tty, int except = -1);

// Whether any process has `tty` open, this one through a descriptor other than `except`.
Holds AnyHolds(const struct stat& tty, int except);

// Unix98 pseudo-terminal slaves.
bool IsPseudoTerminal(dev_t device);

// Whether some processes of the machine cannot be seen from here: /proc mounted with
// hidepid, or this process in a PID namespace of its own.
bool ProcessesHidden();

// When process `pid` started, to the second; nullopt when it cannot be told.
std::optional<time_t> ProcessStarted(pid_t pid);
