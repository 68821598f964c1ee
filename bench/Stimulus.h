// The stimulus a bench window runs under, from its one argument: "changing"
// (each tick shows a new text) or "steady" (each tick sets the same one).
// Nothing, after the usage on standard error, for any other command line.
#pragma once

#include <cstdio>
#include <cstring>
#include <optional>

inline std::optional<bool> ChangingStimulus(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "changing") == 0) {
        return true;
    }
    if (argc == 2 && std::strcmp(argv[1], "steady") == 0) {
        return false;
    }
    std::fprintf(stderr, "usage: %s changing|steady\n", argv[0]);
    return std::nullopt;
}
