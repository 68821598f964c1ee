#include "Reading.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace thermosim {

AnswerMaker::AnswerMaker(const Options& options)
    : Mode(options.Mode),
      Reply(options.Reply),
      FloodBytes(options.FloodBytes),
      // xorshift32 is stuck at zero, so seed 0 is moved off it.
      NoiseState(options.Seed == 0 ? 0x9e3779b9u : options.Seed)
{
}

std::string AnswerMaker::Answer(bool understood, Instant sinceStart)
{
    if (Mode == AnswerMode::Silent) return {};
    if (!understood) return Noise();
    switch (Mode) {
        case AnswerMode::Fixed:
            return Reply;
        case AnswerMode::Flood: {
            static constexpr char Digits[] = "0123456789";
            std::string out(FloodBytes, '\0');
            for (std::size_t i = 0; i < out.size(); ++i) out[i] = Digits[i % 10];
            return out;
        }
        case AnswerMode::Stepped:
            return SteppedReading(++StepsTaken);
        default:
            return TemperatureReading(sinceStart);
    }
}

std::string AnswerMaker::Noise()
{
    const auto next = [this] {
        NoiseState ^= NoiseState << 13;
        NoiseState ^= NoiseState >> 17;
        NoiseState ^= NoiseState << 5;
        return NoiseState;
    };
    // High bit set: what bytes sent at a faster or slower rate look like.
    std::string out(3 + next() % 4, '\0');
    for (auto& byte : out) byte = static_cast<char>(0x80 | (next() & 0x7f));
    return out;
}

namespace {

std::string ReadingText(double celsius)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f\r\n", celsius);
    return text;
}

}  // namespace

std::string TemperatureReading(Instant sinceStart)
{
    const double seconds = std::chrono::duration<double>(sinceStart).count();
    return ReadingText(23.5 + 0.3 * std::sin(2 * std::numbers::pi * seconds / 120.0));
}

std::string SteppedReading(unsigned step)
{
    // Tenths from 23.5 by phase: 0 1 2 3 2 1 0 -1 -2 -3 -2 -1.
    const int phase = static_cast<int>(step % 12);
    const int tenths = phase <= 3 ? phase : phase <= 9 ? 6 - phase : phase - 12;
    return ReadingText(23.5 + tenths / 10.0);
}

}  // namespace thermosim
