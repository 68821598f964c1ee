#include <climits>

#include "SysUtils.h"

int StrToInt(const AnsiString& text)
{
    const std::string& bytes = text.Bytes();
    std::size_t at = 0;
    bool negative = false;
    if (at < bytes.size() && (bytes[at] == '-' || bytes[at] == '+')) {
        negative = bytes[at] == '-';
        ++at;
    }
    bool anyDigit = false;
    long long value = 0;
    for (; at < bytes.size(); ++at) {
        const char c = bytes[at];
        if (c < '0' || c > '9' || value > INT_MAX) {
            anyDigit = false;
            break;
        }
        value = value * 10 + (c - '0');
        anyDigit = true;
    }
    const long long signedValue = negative ? -value : value;
    if (!anyDigit || signedValue > INT_MAX || signedValue < INT_MIN) {
        throw EConvertError("'" + text + "' is not a valid integer value");
    }
    return static_cast<int>(signedValue);
}

AnsiString IntToStr(int value) { return AnsiString(std::to_string(value).c_str()); }
