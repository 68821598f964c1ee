// The platform's 8-bit string: bytes in the Windows-1252 code page, no
// conversion on the way in or out. Display converts in one place only.
#pragma once

#include <string>

class AnsiString {
public:
    AnsiString() = default;
    AnsiString(const char* text);  // NOLINT(google-explicit-constructor): literals read naturally
    AnsiString(const char* bytes, int length);

    int Length() const { return static_cast<int>(Data.size()); }
    bool IsEmpty() const { return Data.empty(); }
    const char* c_str() const { return Data.c_str(); }
    const std::string& Bytes() const { return Data; }

    AnsiString& operator+=(char byte);
    AnsiString& operator+=(const AnsiString& other);
    friend AnsiString operator+(AnsiString left, const AnsiString& right) { return left += right; }
    friend bool operator==(const AnsiString& left, const AnsiString& right) = default;

private:
    std::string Data;
};
