// The pseudo-terminal standing in for the serial line, or the tty given
// with --tty when the simulator is the far end of a real one.
#pragma once

#include <string>

namespace thermosim {

class Pty {
public:
    // Throws std::runtime_error when no pty can be had.
    Pty();
    // Opens the tty and sets it raw at the given rate. Throws
    // std::runtime_error when it cannot be opened or set.
    Pty(const std::string& ttyPath, unsigned baud);
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int Master() const { return MasterFd; }
    const std::string& SlavePath() const { return PtsName; }

    // The rate the program last set on the slave, as a baud number (0 if
    // none is known). Read through the slave held here, which gives the same
    // settings the master would on Linux and works on other systems too.
    // On a given tty, the simulator's own rate: the far end's hardware
    // garbles a mismatch itself, and some ttys (a USB gadget's) keep a
    // fixed rate whatever is set.
    unsigned LineRate() const;

    // A program that dies with the port open leaves its exclusive flag on
    // the tty, which our own descriptor keeps alive: clear it once no
    // program holds the port's lock any more.
    void ClearStaleExclusive() const;

    // On a given tty the simulator's own rate is the line's rate: set it
    // there after a rate switch. Nothing to do on a pty, where the program
    // sets the rate.
    void FollowRate(unsigned baud);

private:
    int MasterFd = -1;
    // Held open for the simulator's whole life, so the master sees no
    // hangup and the termios survive while the program closes and reopens.
    int SlaveFd = -1;
    std::string PtsName;
    bool Given = false;
    unsigned GivenRate = 0;
};

}  // namespace thermosim
