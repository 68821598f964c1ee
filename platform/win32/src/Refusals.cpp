#include "Refusals.h"

#include <chrono>
#include <map>

#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;

// Well apart from the quiet retries' second, and soon enough for a port let go to be taken up
// by itself.
constexpr auto Pause = std::chrono::seconds(15);

struct Refusal {
    dev_t Device = 0;
    ino_t Inode = 0;
    dev_t Number = 0;
    // A pseudo-terminal made anew can have the number and inode of an old one, not its times.
    timespec Changed{};
    Clock::time_point When;
};

std::map<std::string, Refusal> Refused;

bool Node(const std::string& device, struct stat& info) { return ::stat(device.c_str(), &info) == 0; }

}  // namespace

void NoteRefusal(const std::string& device)
{
    struct stat info {};
    if (Node(device, info)) {
        Refused[device] = {info.st_dev, info.st_ino, info.st_rdev, info.st_ctim, Clock::now()};
    }
}

bool RefusedLately(const std::string& device)
{
    const auto found = Refused.find(device);
    if (found == Refused.end()) {
        return false;
    }
    const Refusal& refusal = found->second;
    struct stat info {};
    // A node made anew (a replug) is another device for all we know.
    if (Clock::now() - refusal.When < Pause && Node(device, info) && info.st_dev == refusal.Device &&
        info.st_ino == refusal.Inode && info.st_rdev == refusal.Number &&
        info.st_ctim.tv_sec == refusal.Changed.tv_sec && info.st_ctim.tv_nsec == refusal.Changed.tv_nsec) {
        return true;
    }
    Refused.erase(found);
    return false;
}

void ForgetRefusals() { Refused.clear(); }
