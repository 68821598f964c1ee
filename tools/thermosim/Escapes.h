// C-style escapes in --reply, so tests can ask for NULs and line ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace thermosim {

// Decodes \r \n \t \\ \0 and \xHH (one or two hex digits, so "\x003" is
// NUL then '3'). Unknown escapes are refused to catch typos; on failure
// returns nullopt and sets error.
std::optional<std::string> DecodeEscapes(std::string_view text, std::string& error);

}  // namespace thermosim
