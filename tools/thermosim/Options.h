// Command line of the simulator.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace thermosim {

enum class AnswerMode { Reading, Stepped, Fixed, Flood, Silent };

struct Options {
    std::string PortsDir;
    // A tty served as the far end of a real line, in place of a pty.
    std::string TtyPath;
    std::string Name;
    unsigned Rate = 115200;
    AnswerMode Mode = AnswerMode::Reading;
    std::string Reply;
    std::size_t FloodBytes = 0;
    std::chrono::milliseconds Delay{0};
    std::optional<std::chrono::milliseconds> Split;
    std::chrono::milliseconds Grace{50};
    std::string LogPath;
    std::uint32_t Seed = 1;
};

enum class ParseOutcome { Run, Help, Error };

struct ParseResult {
    ParseOutcome Outcome = ParseOutcome::Error;
    Options RunOptions;
    std::string Error;
};

ParseResult ParseOptions(int argc, char** argv);

extern const char* const Usage;

}  // namespace thermosim
