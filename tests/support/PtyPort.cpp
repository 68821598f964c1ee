#include "PtyPort.h"

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <stdexcept>

PtyPort::PtyPort(const std::filesystem::path& portsDir, const std::string& name)
{
    if (openpty(&MasterFd, &SlaveFd, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    const char* slaveName = ttyname(SlaveFd);
    if (slaveName == nullptr) {
        close(SlaveFd);
        close(MasterFd);
        throw std::runtime_error("ttyname failed");
    }
    std::filesystem::create_directories(portsDir);
    Link = portsDir / name;
    std::filesystem::create_symlink(slaveName, Link);
}

PtyPort::~PtyPort()
{
    std::error_code ignored;
    std::filesystem::remove(Link, ignored);
    close(SlaveFd);
    CloseMaster();
}

void PtyPort::CloseMaster()
{
    if (MasterFd >= 0) {
        close(MasterFd);
        MasterFd = -1;
    }
}

termios PtyPort::LineSettings() const
{
    termios settings{};
    if (tcgetattr(MasterFd, &settings) != 0) {
        throw std::runtime_error("tcgetattr on the pty master failed");
    }
    return settings;
}

speed_t PtyPort::Speed() const
{
    const termios settings = LineSettings();
    return cfgetospeed(&settings);
}

void PtyPort::Send(const std::string& bytes) const
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t put = write(MasterFd, bytes.data() + sent, bytes.size() - sent);
        if (put <= 0) {
            throw std::runtime_error("write to the pty master failed");
        }
        sent += static_cast<std::size_t>(put);
    }
}

namespace {

bool ReadSome(int fd, std::string& into, int timeoutMs)
{
    pollfd watch{fd, POLLIN, 0};
    if (poll(&watch, 1, timeoutMs) <= 0 || (watch.revents & POLLIN) == 0) {
        return false;
    }
    char buffer[512];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) {
        return false;
    }
    into.append(buffer, static_cast<std::size_t>(got));
    return true;
}

}  // namespace

std::string PtyPort::Receive(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) const
{
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline && ReadSome(MasterFd, bytes, static_cast<int>(quiet.count()))) {
    }
    return bytes;
}

std::string PtyPort::ReceiveCount(std::size_t count, std::chrono::milliseconds limit) const
{
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
        ReadSome(MasterFd, bytes, 20);
    }
    return bytes;
}
