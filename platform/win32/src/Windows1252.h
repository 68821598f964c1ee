// Text as udev and the kernel give it (UTF-8) in the windows' own code page.
#pragma once

#include <string>
#include <string_view>

// Windows-1252 bytes for `utf8`: "?" for each character the code page lacks, for each control
// character, and for each byte that is not UTF-8.
std::string Utf8ToWindows1252(std::string_view utf8);
