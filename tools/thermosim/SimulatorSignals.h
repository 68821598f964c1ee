// SIGINT, SIGTERM and SIGHUP as a readable descriptor, so poll() wakes for
// them and the loop can end normally and remove the link.
#pragma once

namespace thermosim {

class SimulatorSignals {
public:
    // Throws std::runtime_error when the handlers cannot be installed.
    SimulatorSignals();
    ~SimulatorSignals();
    SimulatorSignals(const SimulatorSignals&) = delete;
    SimulatorSignals& operator=(const SimulatorSignals&) = delete;

    int Fd() const { return ReadFd; }

private:
    int ReadFd = -1;
};

}  // namespace thermosim
