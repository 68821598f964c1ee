// SIGINT, SIGTERM and SIGHUP as a readable descriptor, so poll() wakes for
// them and the loop can end normally and remove the link.
#pragma once

namespace thermosim {

class StopSignals {
public:
    // Throws std::runtime_error when the handlers cannot be installed.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    int fd() const { return readFd_; }

private:
    int readFd_ = -1;
};

}  // namespace thermosim
