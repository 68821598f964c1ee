// The --log file. One write per line, unbuffered, so a test can read it
// while the simulator runs.
#pragma once

#include "Clock.h"

#include <string>

namespace thermosim {

class EventLog {
public:
    // Without a path nothing is logged. Throws std::runtime_error when the
    // file cannot be opened.
    EventLog(const std::string& path, Instant start);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Marks a run's start in the appended file and ties its clock to
    // CLOCK_MONOTONIC, so a test can relate its own times to the stamps.
    void Started(unsigned ownRate);
    void Received(Instant at, unsigned char byte, unsigned lineRate, unsigned ownRate);
    void Switched(Instant at, unsigned ownRate);

private:
    // One write() per line, so lines from a run never interleave mid-line.
    void Line(Instant at, const std::string& event);

    int Fd = -1;
    Instant Start;
};

}  // namespace thermosim
