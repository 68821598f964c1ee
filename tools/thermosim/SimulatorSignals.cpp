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

volatile sig_atomic_t writeFd = -1;

void onSignal(int)
{
    const int saved = errno;
    const char byte = 's';
    [[maybe_unused]] const ssize_t ignored = write(writeFd, &byte, 1);
    errno = saved;
}

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

}  // namespace

SimulatorSignals::SimulatorSignals()
{
    int fds[2];
    if (pipe(fds) != 0) fail("pipe");
    for (const int fd : fds) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    readFd_ = fds[0];
    writeFd = fds[1];

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        if (sigaction(signal, &action, nullptr) != 0) fail("sigaction");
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
    close(writeFd);
    close(readFd_);
    writeFd = -1;
}

}  // namespace thermosim
