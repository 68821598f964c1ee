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
    void run(int stopFd);

private:
    void receive();
    unsigned sampleLine(Instant now);
    bool understood(unsigned char byte, unsigned lineRate, Instant now) const;
    void handle(unsigned char byte, unsigned lineRate, Instant now);
    void sendDue(Instant now);
    int pollTimeout(Instant now) const;

    Pty& pty_;
    EventLog& log_;
    Instant start_;
    std::chrono::milliseconds delay_;
    std::optional<std::chrono::milliseconds> split_;
    std::chrono::milliseconds grace_;
    unsigned ownRate_;
    // When the line was last seen at ownRate_, sampled every few
    // milliseconds while a grace is set.
    std::optional<Instant> lastMatchAt_;
    CommandParser parser_;
    AnswerMaker maker_;
    AnswerQueue queue_;
    // Master I/O is paused until then after an error, so a line that keeps
    // failing does not spin the loop.
    Instant pausedUntil_{};
};

}  // namespace thermosim
