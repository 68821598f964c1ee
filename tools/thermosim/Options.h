// Command line of the simulator.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace thermosim {

enum class AnswerMode { Reading, Fixed, Flood, Silent };

struct Options {
    std::string portsDir;
    std::string name;
    unsigned rate = 115200;
    AnswerMode mode = AnswerMode::Reading;
    std::string reply;
    std::size_t floodBytes = 0;
    std::chrono::milliseconds delay{0};
    std::optional<std::chrono::milliseconds> split;
    std::chrono::milliseconds grace{50};
    std::string logPath;
    std::uint32_t seed = 1;
};

struct ParseResult {
    enum class Outcome { Run, Help, Error } outcome = Outcome::Error;
    Options options;
    std::string error;
};

ParseResult parseOptions(int argc, char** argv);

extern const char* const kUsage;

}  // namespace thermosim
