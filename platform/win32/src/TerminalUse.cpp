#include "TerminalUse.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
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

// The process each device was last found to be the terminal of. Asked first, it answers a
// port's retries without reading every process for as long as it still uses the device.
std::map<std::string, std::string> Witnesses;

std::vector<TerminalOwner> CurrentOwners()
{
    Scan early = std::exchange(Early, Scan{});
    return early.Kept && Clock::now() - early.Taken < EarlyScanLife ? std::move(early.Owners) : TerminalOwners();
}

// Whether `pid` has the tty `info` for its terminal, as field 7 encodes it, and holds it open.
// Another user's process keeps its descriptors to itself: a device numbered once on the machine
// is taken to be its terminal, a pseudo-terminal of the same number is not.
bool UsesAsTerminal(const std::string& pid, unsigned long terminal, const struct stat& info)
{
    if (terminal != StatTerminalNumber(info.st_rdev)) {
        return false;
    }
    const Holds holds = HoldsOpen(pid, info);
    return holds == Holds::Yes || (holds == Holds::Unknown && !IsPseudoTerminal(info.st_rdev));
}

}  // namespace

void ScanTerminalsEarly() { Early = {TerminalOwners(), Clock::now(), true}; }

bool IsControllingTerminal(const std::string& device)
{
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) {
        return false;
    }
    if (const auto witness = Witnesses.find(device); witness != Witnesses.end()) {
        if (UsesAsTerminal(witness->second, TerminalOf(std::atoi(witness->second.c_str())), info)) {
            return true;
        }
        Witnesses.erase(witness);
    }
    for (const TerminalOwner& owner : CurrentOwners()) {
        if (UsesAsTerminal(owner.Pid, owner.Terminal, info)) {
            Witnesses[device] = owner.Pid;
            return true;
        }
    }
    return false;
}

bool TerminalInUse(const std::string& device, bool serialDevice)
{
    return (!serialDevice && ProcessesHidden()) || IsControllingTerminal(device);
}
