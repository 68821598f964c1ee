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
};

// A plausible room temperature drifting a few tenths over minutes, e.g. "23.5\r\n".
std::string TemperatureReading(Instant sinceStart);

}  // namespace thermosim
