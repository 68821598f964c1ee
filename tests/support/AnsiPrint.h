// Lets test failures show 8-bit strings as escaped bytes.
#pragma once

#include <cstdio>
#include <ostream>

#include "AnsiString.h"

inline void PrintTo(const AnsiString& text, std::ostream* out)
{
    *out << '"';
    for (const char c : text.Bytes()) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            *out << c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            *out << escaped;
        }
    }
    *out << '"';
}
