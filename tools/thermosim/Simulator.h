// The device itself: reads what the program sends on the pty master and
// answers it, until a stop signal arrives.
#pragma once

#include "AnswerQueue.h"
#include "Clock.h"
#include "EventLog.h"
#include "Options.h"
#include "Protocol.h"
#include "Pty.h"
#include "Reading.h"

namespace thermosim {

class Simulator {
public:
    Simulator(const Options& options, Pty& pty, EventLog& log, Instant start);

    // Returns when stopFd becomes readable. Throws std::runtime_error only if
    // poll() itself fails, which no state of the line can cause.
    void Run(int stopFd);

private:
    void Receive();
    unsigned SampleLine(Instant now);
    bool Understood(unsigned char byte, unsigned lineRate, Instant now) const;
    void Handle(unsigned char byte, unsigned lineRate, Instant now);
    void SendDue(Instant now);
    int PollTimeout(Instant now) const;

    Pty& Port;
    EventLog& Log;
    Instant Start;
    std::chrono::milliseconds Delay;
    std::optional<std::chrono::milliseconds> Split;
    std::chrono::milliseconds Grace;
    unsigned OwnRate;
    // When the line was last seen at OwnRate, sampled every few
    // milliseconds while a grace is set.
    std::optional<Instant> LastMatchAt;
    CommandParser Parser;
    AnswerMaker Maker;
    AnswerQueue Queue;
    // Master I/O is paused until then after an error, so a line that keeps
    // failing does not spin the loop.
    Instant PausedUntil{};
};

}  // namespace thermosim
