// What the device sends back for one "t".
#pragma once

#include "Clock.h"
#include "Options.h"

#include <cstdint>
#include <string>

namespace thermosim {

class AnswerMaker {
public:
    explicit AnswerMaker(const Options& options);

    // understood: the "t" came at the device's own rate; otherwise the
    // answer is noise, as the program would see a device at another rate.
    std::string Answer(bool understood, Instant sinceStart);

private:
    std::string Noise();

    AnswerMode Mode;
    std::string Reply;
    std::size_t FloodBytes;
    std::uint32_t NoiseState;
    unsigned StepsTaken = 0;
};

// A plausible room temperature drifting a few tenths over minutes, e.g. "23.5\r\n".
std::string TemperatureReading(Instant sinceStart);

// The same range walked a tenth at a time from 23.5 (step 0): 23.6, 23.7, 23.8,
// 23.7 ... 23.2 ..., so that every answer differs from the one before.
std::string SteppedReading(unsigned step);

}  // namespace thermosim
