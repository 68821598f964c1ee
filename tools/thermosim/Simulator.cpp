#include "Simulator.h"

#include "Rates.h"

#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace thermosim {

namespace {

constexpr std::chrono::milliseconds kErrorPause{10};
// Commands are one or two bytes; this only bounds one read.
constexpr std::size_t kReadChunk = 256;

}  // namespace

Simulator::Simulator(const Options& options, Pty& pty, EventLog& log, Instant start)
    : pty_(pty),
      log_(log),
      start_(start),
      delay_(options.Delay),
      split_(options.Split),
      grace_(options.Grace),
      ownRate_(options.Rate),
      maker_(options)
{
}

void Simulator::run(int stopFd)
{
    for (;;) {
        Instant now = MonotonicNow();
        pty_.ClearStaleExclusive();
        if (grace_.count() > 0) sampleLine(now);
        const bool paused = now < pausedUntil_;
        if (!paused) sendDue(now);
        now = MonotonicNow();

        pollfd fds[2] = {{stopFd, POLLIN, 0}, {paused ? -1 : pty_.Master(), POLLIN, 0}};
        if (!queue_.Ready(now).empty()) fds[1].events |= POLLOUT;
        if (poll(fds, 2, pollTimeout(now)) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        if (fds[0].revents != 0) return;
        if (fds[1].revents & POLLIN)
            receive();
        else if (fds[1].revents & (POLLHUP | POLLERR))
            pausedUntil_ = MonotonicNow() + kErrorPause;
    }
}

void Simulator::receive()
{
    // Sampled before reading: the nearest moment after the bytes were
    // written, so a rate change the program makes just after writing them
    // is least likely to be taken for the rate they were sent at.
    const Instant now = MonotonicNow();
    const unsigned lineRate = sampleLine(now);
    unsigned char buffer[kReadChunk];
    const ssize_t count = read(pty_.Master(), buffer, sizeof buffer);
    if (count < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) pausedUntil_ = now + kErrorPause;
        return;
    }
    for (ssize_t i = 0; i < count; ++i) handle(buffer[i], lineRate, now);
}

unsigned Simulator::sampleLine(Instant now)
{
    const unsigned lineRate = pty_.LineRate();
    if (lineRate == ownRate_) lastMatchAt_ = now;
    return lineRate;
}

bool Simulator::understood(unsigned char byte, unsigned lineRate, Instant now) const
{
    if (lineRate == ownRate_) return true;
    // On a pty the program's write lands at once, and it reopens the port
    // at the new rate within microseconds, often before this process wakes:
    // so a rate command just after a match may have been sent at ownRate_.
    // Queries get no such grace.
    if (!lastMatchAt_ || now - *lastMatchAt_ > grace_) return false;
    if (parser_.AwaitingCode()) return BaudForCode(byte) == lineRate;
    return byte == 'O';
}

void Simulator::handle(unsigned char byte, unsigned lineRate, Instant now)
{
    const bool ok = understood(byte, lineRate, now);
    // A byte let through by the grace is logged at the rate it is taken
    // to have been sent at.
    log_.Received(now, byte, ok ? ownRate_ : lineRate, ownRate_);
    const Command command = parser_.Feed(byte, ok);
    switch (command.Kind) {
        case CommandKind::Query:
            queue_.Push(maker_.Answer(ok, now - start_), now + delay_, split_);
            break;
        case CommandKind::SetRate:
            if (const auto baud = BaudForCode(command.Code)) {
                ownRate_ = *baud;
                lastMatchAt_.reset();
                log_.Switched(now, ownRate_);
            }
            break;
        case CommandKind::None:
            break;
    }
}

void Simulator::sendDue(Instant now)
{
    for (std::string_view bytes = queue_.Ready(now); !bytes.empty(); bytes = queue_.Ready(now)) {
        const ssize_t written = write(pty_.Master(), bytes.data(), bytes.size());
        if (written < 0) {
            // EAGAIN: the slave's input is full until the program reads;
            // poll() waits for room.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) pausedUntil_ = now + kErrorPause;
            return;
        }
        queue_.Consume(static_cast<std::size_t>(written));
    }
}

int Simulator::pollTimeout(Instant now) const
{
    std::optional<Instant> wake;
    if (now < pausedUntil_)
        wake = pausedUntil_;
    else if (const auto due = queue_.NextDue(); due && *due > now)
        wake = *due;
    // Samples often enough that the last match is never much older than
    // the bytes that follow it.
    if (grace_.count() > 0) {
        const auto period = std::clamp(grace_ / 4, std::chrono::milliseconds(1), std::chrono::milliseconds(10));
        if (!wake || *wake > now + period) wake = now + period;
    }
    if (!wake) return -1;
    // Rounded up, so the loop does not wake just before the due time and spin.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*wake - now);
    return static_cast<int>(std::min<std::chrono::milliseconds::rep>(wait.count(), 60'000));
}

}  // namespace thermosim
