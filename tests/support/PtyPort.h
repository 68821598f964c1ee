// A pseudo-terminal linked as a "COMn" port: the program opens the slave,
// the test holds the master and plays the thermometer.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include <termios.h>

class PtyPort {
public:
    PtyPort(const std::filesystem::path& portsDir, const std::string& name);
    ~PtyPort();
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    int Master() const { return MasterFd; }
    // The test's own slave descriptor: it keeps the tty alive whatever the program closes.
    int Slave() const { return SlaveFd; }
    // Hangs the slave up, as unplugging a USB adapter does.
    void CloseMaster();
    // The settings the program set on its side of the line.
    termios LineSettings() const;
    speed_t Speed() const;

    void Send(const std::string& bytes) const;
    // Everything that arrives until `quiet` passes with nothing new, or `limit`.
    std::string Receive(std::chrono::milliseconds quiet = std::chrono::milliseconds(50),
                        std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) const;
    // Waits for `count` bytes at most `limit`.
    std::string ReceiveCount(std::size_t count,
                             std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) const;

private:
    int MasterFd = -1;
    int SlaveFd = -1;
    std::filesystem::path Link;
};
