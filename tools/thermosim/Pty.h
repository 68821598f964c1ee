// The pseudo-terminal standing in for the serial line.
#pragma once

#include <string>

namespace thermosim {

class Pty {
public:
    // Throws std::runtime_error when no pty can be had.
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int Master() const { return MasterFd; }
    const std::string& SlavePath() const { return PtsName; }

    // The rate the program last set on the slave, as a baud number (0 if
    // none is known). Read through the slave held here, which gives the same
    // settings the master would on Linux and works on other systems too.
    unsigned LineRate() const;

    // A program that dies with the port open leaves its exclusive flag on
    // the tty, which our own descriptor keeps alive: clear it once no
    // program holds the port's lock any more.
    void ClearStaleExclusive() const;

private:
    int MasterFd = -1;
    // Held open for the simulator's whole life, so the master sees no
    // hangup and the termios survive while the program closes and reopens.
    int SlaveFd = -1;
    std::string PtsName;
};

}  // namespace thermosim
