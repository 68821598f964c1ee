#include "Windows1252.h"

#include <array>
#include <cstddef>

namespace {

// The characters of 0x80..0x9F; 0 where the code page has a hole.
constexpr std::array<char32_t, 32> High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char ByteFor(char32_t character)
{
    if ((character >= 0x20 && character < 0x7F) || (character >= 0xA0 && character <= 0xFF)) {
        return static_cast<char>(character);
    }
    for (std::size_t index = 0; index < High.size(); ++index) {
        if (High[index] != 0 && High[index] == character) {
            return static_cast<char>(0x80 + index);
        }
    }
    return '?';
}

// The length of the UTF-8 sequence a lead byte starts; 0 for a byte that starts none.
int SequenceLength(unsigned char lead)
{
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

}  // namespace

std::string Utf8ToWindows1252(std::string_view utf8)
{
    std::string text;
    text.reserve(utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        const int length = SequenceLength(lead);
        if (length == 0 || at + static_cast<std::size_t>(length) > utf8.size()) {
            text += '?';
            ++at;
            continue;
        }
        char32_t character = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (int index = 1; index < length && valid; ++index) {
            const auto next = static_cast<unsigned char>(utf8[at + static_cast<std::size_t>(index)]);
            valid = (next & 0xC0) == 0x80;
            character = (character << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and code points past Unicode's end are not UTF-8.
        constexpr std::array<char32_t, 5> Least = {0, 0, 0x80, 0x800, 0x10000};
        if (!valid || character < Least[static_cast<std::size_t>(length)] ||
            (character >= 0xD800 && character <= 0xDFFF) || character > 0x10FFFF) {
            text += '?';
            ++at;
            continue;
        }
        text += ByteFor(character);
        at += static_cast<std::size_t>(length);
    }
    return text;
}
