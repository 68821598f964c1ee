#include "EventLog.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace thermosim {

namespace {

// Seconds with microseconds, e.g. "12.345678".
std::string Stamp(Instant time)
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(micros / 1'000'000),
                  static_cast<long long>(micros % 1'000'000));
    return text;
}

}  // namespace

EventLog::EventLog(const std::string& path, Instant start) : Start(start)
{
    if (path.empty()) return;
    Fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (Fd < 0) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
}

EventLog::~EventLog()
{
    if (Fd >= 0) close(Fd);
}

void EventLog::Started(unsigned ownRate)
{
    Line(Start, "start own=" + std::to_string(ownRate) + " monotonic=" + Stamp(Start));
}

void EventLog::Received(Instant at, unsigned char byte, unsigned lineRate, unsigned ownRate)
{
    char text[64];
    std::snprintf(text, sizeof text, "rx %02x rate=%u own=%u", byte, lineRate, ownRate);
    Line(at, text);
}

void EventLog::Switched(Instant at, unsigned ownRate) { Line(at, "switch " + std::to_string(ownRate)); }

void EventLog::Line(Instant at, const std::string& event)
{
    if (Fd < 0) return;
    const std::string text = Stamp(at - Start) + " " + event + "\n";
    // A full disk or similar must not stop the simulation; the line is lost.
    while (write(Fd, text.data(), text.size()) < 0 && errno == EINTR) {
    }
}

}  // namespace thermosim
