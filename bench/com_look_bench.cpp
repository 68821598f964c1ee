// What finding the serial devices costs: one look through udev (as at start, at the dialog's
// opening and at a retry with no port open), and the check for a session's terminal that
// every open makes, on this machine's own ttys and processes.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ComNumbers.h"
#include "ComPorts.h"
#include "TerminalUse.h"
#include "support/ScratchDir.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Work>
void Measure(const char* what, int runs, Work work)
{
    std::vector<double> samples;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        work();
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    std::printf("%-34s n=%-5d median %7.3f ms  p90 %7.3f ms  max %7.3f ms\n", what, runs, samples[samples.size() / 2],
                samples[samples.size() * 9 / 10], samples.back());
}

long Entries(const char* folder)
{
    std::error_code error;
    return std::distance(std::filesystem::directory_iterator(folder, error), std::filesystem::directory_iterator());
}

}  // namespace

int main()
{
    // Numbers go to a scratch ports folder, never the user's.
    const ScratchDir scratch;
    std::printf("tty entries in /sys/class/tty: %ld, processes: %ld\n", Entries("/sys/class/tty"),
                std::count_if(std::filesystem::directory_iterator("/proc"), std::filesystem::directory_iterator(),
                              [](const auto& entry) { return std::isdigit(entry.path().filename().string()[0]); }));
    Measure("one look for devices", 1000, [] {
        ForgetLastLook();
        FindComPorts();
    });
    Measure("is /dev/ttyS0 a session's terminal", 1000, [] { (void)IsControllingTerminal("/dev/ttyS0"); });
    return 0;
}
