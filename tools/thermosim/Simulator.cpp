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

constexpr std::chrono::milliseconds ErrorPause{10};
// Commands are one or two bytes; this only bounds one read.
constexpr std::size_t ReadChunk = 256;

}  // namespace

Simulator::Simulator(const Options& options, Pty& pty, EventLog& log, Instant start)
    : Port(pty),
      Log(log),
      Start(start),
      Delay(options.Delay),
      Split(options.Split),
      Grace(options.Grace),
      OwnRate(options.Rate),
      Maker(options)
{
}

void Simulator::Run(int stopFd)
{
    for (;;) {
        Instant now = MonotonicNow();
        Port.ClearStaleExclusive();
        if (Grace.count() > 0) SampleLine(now);
        const bool paused = now < PausedUntil;
        if (!paused) SendDue(now);
        now = MonotonicNow();

        pollfd fds[2] = {{stopFd, POLLIN, 0}, {paused ? -1 : Port.Master(), POLLIN, 0}};
        if (!Queue.Ready(now).empty()) fds[1].events |= POLLOUT;
        if (poll(fds, 2, PollTimeout(now)) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        if (fds[0].revents != 0) return;
        if (fds[1].revents & POLLIN)
            Receive();
        else if (fds[1].revents & (POLLHUP | POLLERR))
            PausedUntil = MonotonicNow() + ErrorPause;
    }
}

void Simulator::Receive()
{
    // Sampled before reading: the nearest moment after the bytes were
    // written, so a rate change the program makes just after writing them
    // is least likely to be taken for the rate they were sent at.
    const Instant now = MonotonicNow();
    const unsigned lineRate = SampleLine(now);
    unsigned char buffer[ReadChunk];
    const ssize_t count = read(Port.Master(), buffer, sizeof buffer);
    if (count < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) PausedUntil = now + ErrorPause;
        return;
    }
    for (ssize_t i = 0; i < count; ++i) Handle(buffer[i], lineRate, now);
}

unsigned Simulator::SampleLine(Instant now)
{
    const unsigned lineRate = Port.LineRate();
    if (lineRate == OwnRate) LastMatchAt = now;
    return lineRate;
}

bool Simulator::Understood(unsigned char byte, unsigned lineRate, Instant now) const
{
    if (lineRate == OwnRate) return true;
    // On a pty the program's write lands at once, and it reopens the port
    // at the new rate within microseconds, often before this process wakes:
    // so a rate command just after a match may have been sent at OwnRate.
    // Queries get no such grace.
    if (!LastMatchAt || now - *LastMatchAt > Grace) return false;
    if (Parser.AwaitingCode()) return BaudForCode(byte) == lineRate;
    return byte == 'O';
}

void Simulator::Handle(unsigned char byte, unsigned lineRate, Instant now)
{
    const bool ok = Understood(byte, lineRate, now);
    // A byte let through by the grace is logged at the rate it is taken
    // to have been sent at.
    Log.Received(now, byte, ok ? OwnRate : lineRate, OwnRate);
    const Command command = Parser.Feed(byte, ok);
    switch (command.Kind) {
        case CommandKind::Query:
            Queue.Push(Maker.Answer(ok, now - Start), now + Delay, Split);
            break;
        case CommandKind::SetRate:
            if (const auto baud = BaudForCode(command.Code)) {
                OwnRate = *baud;
                Port.FollowRate(OwnRate);
                LastMatchAt.reset();
                Log.Switched(now, OwnRate);
            }
            break;
        case CommandKind::None:
            break;
    }
}

void Simulator::SendDue(Instant now)
{
    for (std::string_view bytes = Queue.Ready(now); !bytes.empty(); bytes = Queue.Ready(now)) {
        const ssize_t written = write(Port.Master(), bytes.data(), bytes.size());
        if (written < 0) {
            // EAGAIN: the slave's input is full until the program reads;
            // poll() waits for room.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) PausedUntil = now + ErrorPause;
            return;
        }
        Queue.Consume(static_cast<std::size_t>(written));
    }
}

int Simulator::PollTimeout(Instant now) const
{
    std::optional<Instant> wake;
    if (now < PausedUntil)
        wake = PausedUntil;
    else if (const auto due = Queue.NextDue(); due && *due > now)
        wake = *due;
    // Samples often enough that the last match is never much older than
    // the bytes that follow it.
    if (Grace.count() > 0) {
        const auto period = std::clamp(Grace / 4, std::chrono::milliseconds(1), std::chrono::milliseconds(10));
        if (!wake || *wake > now + period) wake = now + period;
    }
    if (!wake) return -1;
    // Rounded up, so the loop does not wake just before the due time and spin.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*wake - now);
    return static_cast<int>(std::min<std::chrono::milliseconds::rep>(wait.count(), 60'000));
}

}  // namespace thermosim
