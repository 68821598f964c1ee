#include "SimulatorSignals.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

namespace thermosim {

namespace {

volatile sig_atomic_t WriteFd = -1;

void OnSignal(int)
{
    const int saved = errno;
    const char byte = 's';
    [[maybe_unused]] const ssize_t ignored = write(WriteFd, &byte, 1);
    errno = saved;
}

[[noreturn]] void Fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

}  // namespace

SimulatorSignals::SimulatorSignals()
{
    int fds[2];
    if (pipe(fds) != 0) Fail("pipe");
    for (const int fd : fds) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    ReadFd = fds[0];
    WriteFd = fds[1];

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        if (sigaction(signal, &action, nullptr) != 0) Fail("sigaction");
    }
    // A reader of stdout that has gone away must not kill the simulator.
    std::signal(SIGPIPE, SIG_IGN);
}

SimulatorSignals::~SimulatorSignals()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    close(WriteFd);
    close(ReadFd);
    WriteFd = -1;
}

}  // namespace thermosim
