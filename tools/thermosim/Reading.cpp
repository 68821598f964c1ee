#include "Reading.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace thermosim {

AnswerMaker::AnswerMaker(const Options& options)
    : mode_(options.Mode),
      reply_(options.Reply),
      floodBytes_(options.FloodBytes)
      // xorshift32 is stuck at zero, so seed 0 is moved off it.
      ,
      noiseState_(options.Seed == 0 ? 0x9e3779b9u : options.Seed)
{
}

std::string AnswerMaker::answer(bool understood, Instant sinceStart)
{
    if (mode_ == AnswerMode::Silent) return {};
    if (!understood) return noise();
    switch (mode_) {
        case AnswerMode::Fixed:
            return reply_;
        case AnswerMode::Flood: {
            static constexpr char kDigits[] = "0123456789";
            std::string out(floodBytes_, '\0');
            for (std::size_t i = 0; i < out.size(); ++i) out[i] = kDigits[i % 10];
            return out;
        }
        default:
            return temperatureReading(sinceStart);
    }
}

std::string AnswerMaker::noise()
{
    const auto next = [this] {
        noiseState_ ^= noiseState_ << 13;
        noiseState_ ^= noiseState_ >> 17;
        noiseState_ ^= noiseState_ << 5;
        return noiseState_;
    };
    // High bit set: what bytes sent at a faster or slower rate look like.
    std::string out(3 + next() % 4, '\0');
    for (auto& byte : out) byte = static_cast<char>(0x80 | (next() & 0x7f));
    return out;
}

std::string temperatureReading(Instant sinceStart)
{
    const double seconds = std::chrono::duration<double>(sinceStart).count();
    const double celsius = 23.5 + 0.3 * std::sin(2 * std::numbers::pi * seconds / 120.0);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f\r\n", celsius);
    return text;
}

}  // namespace thermosim
