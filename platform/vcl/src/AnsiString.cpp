#include "AnsiString.h"

AnsiString::AnsiString(const char* text) : Data(text != nullptr ? text : "") {}

AnsiString::AnsiString(const char* bytes, int length) : Data(bytes, static_cast<std::size_t>(length)) {}

AnsiString& AnsiString::operator+=(char byte)
{
    Data += byte;
    return *this;
}

AnsiString& AnsiString::operator+=(const AnsiString& other)
{
    Data += other.Data;
    return *this;
}
