// Starts a program on the X display of $DISPLAY and prints, on one line:
// milliseconds from exec to its first mapped top-level window, resident
// memory in KiB a few seconds later, and the CPU time in milliseconds it
// used over the following window of seconds.
//   launch_probe RSS_AFTER_S CPU_OVER_S PROGRAM [ARGS...]
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

long ResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Time on a CPU of all its threads, in milliseconds: the scheduler's
// nanosecond count, as utime + stime in /proc/PID/stat only counts 10 ms ticks.
double CpuMilliseconds(pid_t pid)
{
    double total = 0;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream schedstat(task.path() / "schedstat");
        unsigned long long onCpuNs = 0;
        schedstat >> onCpuNs;
        total += static_cast<double>(onCpuNs) / 1e6;
    }
    return total;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s RSS_AFTER_S CPU_OVER_S PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const int rssAfter = std::atoi(argv[1]);
    const int cpuOver = std::atoi(argv[2]);

    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "launch_probe: cannot open the display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_request_check(x, xcb_change_window_attributes_checked(x, root, XCB_CW_EVENT_MASK, &mask));

    // Disconnecting in the child would shut the socket down for both.
    fcntl(xcb_get_file_descriptor(x), F_SETFD, FD_CLOEXEC);
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[3], argv + 3);
        _exit(127);
    }

    double mappedMs = -1;
    while (xcb_generic_event_t* event = xcb_wait_for_event(x)) {
        const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
        std::free(event);
        if (mapped) {
            mappedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
    }
    xcb_disconnect(x);

    std::this_thread::sleep_until(start + std::chrono::seconds(rssAfter));
    const long rss = ResidentKiB(child);
    const double cpuBefore = CpuMilliseconds(child);
    std::this_thread::sleep_for(std::chrono::seconds(cpuOver));
    const double cpu = CpuMilliseconds(child) - cpuBefore;

    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    std::printf("%.1f %ld %.1f\n", mappedMs, rss, cpu);
    return mappedMs < 0 || rss < 0 ? 1 : 0;
}
