#include "TerminalUse.h"

#include <chrono>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "ProcessScan.h"

namespace {

using Clock = std::chrono::steady_clock;

// The early scan serves one open, soon after it was taken: later opens look again, so a getty
// started since is not missed.
constexpr auto EarlyScanLife = std::chrono::seconds(2);

struct Scan {
    std::vector<TerminalOwner> Owners;
    Clock::time_point Taken;
    bool Kept = false;
};

Scan Early;

std::vector<TerminalOwner> CurrentOwners()
{
    Scan early = std::exchange(Early, Scan{});
    return early.Kept && Clock::now() - early.Taken < EarlyScanLife ? std::move(early.Owners) : TerminalOwners();
}

}  // namespace

void ScanTerminalsEarly() { Early = {TerminalOwners(), Clock::now(), true}; }

bool IsControllingTerminal(const std::string& device)
{
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) {
        return false;
    }
    const unsigned long wanted = StatTerminalNumber(info.st_rdev);
    for (const TerminalOwner& owner : CurrentOwners()) {
        if (owner.Terminal != wanted) {
            continue;
        }
        // Another user's process keeps its descriptors to itself: a device numbered once on the
        // machine is taken to be its terminal, a pseudo-terminal of the same number is not.
        const Holds holds = HoldsOpen(owner.Pid, info);
        if (holds == Holds::Yes || (holds == Holds::Unknown && !IsPseudoTerminal(info.st_rdev))) {
            return true;
        }
    }
    return false;
}

bool TerminalInUse(const std::string& device, bool serialDevice)
{
    return (!serialDevice && ProcessesHidden()) || IsControllingTerminal(device);
}
