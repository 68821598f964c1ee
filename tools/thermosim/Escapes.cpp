#include "Escapes.h"

namespace thermosim {

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> DecodeEscapes(std::string_view text, std::string& error)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) {
            error = "trailing backslash";
            return std::nullopt;
        }
        switch (text[i]) {
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case '\\':
                out += '\\';
                break;
            case '0':
                out += '\0';
                break;
            case 'x': {
                int value = 0;
                int digits = 0;
                while (digits < 2 && i + 1 < text.size() && HexValue(text[i + 1]) >= 0) {
                    value = value * 16 + HexValue(text[++i]);
                    ++digits;
                }
                if (digits == 0) {
                    error = "\\x without hex digits";
                    return std::nullopt;
                }
                out += static_cast<char>(value);
                break;
            }
            default:
                error = std::string("unknown escape \\") + text[i];
                return std::nullopt;
        }
    }
    return out;
}

}  // namespace thermosim
