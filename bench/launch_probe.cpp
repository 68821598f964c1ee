// Starts a program on the X display of $DISPLAY and prints, on one line:
// milliseconds from exec to its first mapped top-level window and to the
// first painted pixels in it (-1 when none came within a few seconds),
// resident memory in KiB a few seconds after exec, and the CPU time in
// milliseconds the program and the X server (SERVER_PID) used over the
// following window of seconds.
//   launch_probe SERVER_PID RSS_AFTER_S CPU_OVER_S PROGRAM [ARGS...]
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto MapLimit = 30s;
constexpr auto PaintLimit = 5s;

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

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
// A process that has gone counts nothing.
double CpuMilliseconds(pid_t pid)
{
    double total = 0;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code gone;
    for (const auto& task : std::filesystem::directory_iterator(tasks, gone)) {
        std::ifstream schedstat(task.path() / "schedstat");
        unsigned long long onCpuNs = 0;
        schedstat >> onCpuNs;
        total += static_cast<double>(onCpuNs) / 1e6;
    }
    return total;
}

template <typename Reply>
std::unique_ptr<Reply, decltype(&std::free)> Own(Reply* reply)
{
    return {reply, &std::free};
}

// The first top-level window mapped, or none when the program exits or the
// limit passes first.
xcb_window_t AwaitMap(xcb_connection_t* x, pid_t child, Clock::time_point start)
{
    pollfd connection{xcb_get_file_descriptor(x), POLLIN, 0};
    while (Clock::now() - start < MapLimit && waitpid(child, nullptr, WNOHANG) == 0) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
            const auto owned = Own(event);
            if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
                return reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
            }
        }
        if (xcb_connection_has_error(x)) {
            break;
        }
        poll(&connection, 1, 100);
    }
    return XCB_WINDOW_NONE;
}

int BytesPerPixel(const xcb_setup_t* setup, uint8_t depth)
{
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format)) {
        if (format.data->depth == depth) {
            return format.data->bits_per_pixel >= 8 ? format.data->bits_per_pixel / 8 : 1;
        }
    }
    return 4;
}

// A window that has not been drawn yet shows the server's black root through
// it, one colour; the first paint brings a second.
bool Painted(const xcb_setup_t* setup, const xcb_get_image_reply_t* image)
{
    const int size = BytesPerPixel(setup, image->depth);
    const uint8_t* pixels = xcb_get_image_data(image);
    const int length = xcb_get_image_data_length(image);
    for (int at = size; at + size <= length; at += size) {
        if (std::memcmp(pixels, pixels + at, static_cast<std::size_t>(size)) != 0) {
            return true;
        }
    }
    return false;
}

double AwaitPaint(xcb_connection_t* x, xcb_window_t window, Clock::time_point start)
{
    const Clock::time_point limit = Clock::now() + PaintLimit;
    const xcb_setup_t* setup = xcb_get_setup(x);
    while (Clock::now() < limit) {
        const auto geometry = Own(xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr));
        if (!geometry) {
            break;
        }
        const auto image = Own(xcb_get_image_reply(
            x, xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0u),
            nullptr));
        if (image && Painted(setup, image.get())) {
            return MillisecondsSince(start);
        }
        std::this_thread::sleep_for(1ms);
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s SERVER_PID RSS_AFTER_S CPU_OVER_S PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const pid_t server = static_cast<pid_t>(std::atol(argv[1]));
    const int rssAfter = std::atoi(argv[2]);
    const int cpuOver = std::atoi(argv[3]);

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
        execvp(argv[4], argv + 4);
        _exit(127);
    }

    double mappedMs = -1;
    double paintedMs = -1;
    if (const xcb_window_t window = AwaitMap(x, child, start); window != XCB_WINDOW_NONE) {
        mappedMs = MillisecondsSince(start);
        paintedMs = AwaitPaint(x, window, start);
    }
    xcb_disconnect(x);

    long rss = -1;
    double cpu = -1;
    double serverCpu = -1;
    if (mappedMs >= 0) {
        std::this_thread::sleep_until(start + std::chrono::seconds(rssAfter));
        rss = ResidentKiB(child);
        const double before = CpuMilliseconds(child);
        const double serverBefore = CpuMilliseconds(server);
        std::this_thread::sleep_for(std::chrono::seconds(cpuOver));
        cpu = CpuMilliseconds(child) - before;
        serverCpu = CpuMilliseconds(server) - serverBefore;
    }

    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    std::printf("%.1f %.1f %ld %.1f %.1f\n", mappedMs, paintedMs, rss, cpu, serverCpu);
    return mappedMs < 0 || rss < 0 ? 1 : 0;
}
