// Which adapter a port linked to a kernel name reached last, kept in a file beside its link
// (COM1.adapter) so that the port waits for that adapter across restarts.
#pragma once

#include <optional>
#include <string>

struct KeptAdapter {
    // The link's text when the adapter was reached: the file speaks only for that link.
    std::string LinkText;
    // SerialDevice::Identity.
    std::string Identity;
    // Model and serial number, for a person (UTF-8).
    std::string Name;
};

// What the file beside COMn's link says; nullopt when there is none or it cannot be read.
std::optional<KeptAdapter> RecallAdapter(int number);

// Writes the file beside COMn's link, unless it says that already. A folder that cannot be
// written leaves the rule to this run's memory.
void KeepAdapter(int number, const KeptAdapter& adapter);
