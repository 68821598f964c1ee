// Run-time library: exceptions, integer conversions and file routines.
#pragma once

#include <exception>

#include "AnsiString.h"

class Exception : public std::exception {
public:
    explicit Exception(const AnsiString& message) : Message(message) {}
    const char* what() const noexcept override { return Message.c_str(); }

    AnsiString Message;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Decimal text with an optional sign; anything else raises EConvertError
// "'<text>' is not a valid integer value".
int StrToInt(const AnsiString& text);
AnsiString IntToStr(int value);

constexpr int fmOpenReadWrite = 2;

// Integer handles, -1 on failure. Handles are opened without sharing: a
// file already held by a handle of this kind cannot be opened again.
bool FileExists(const AnsiString& name);
int FileCreate(const AnsiString& name);
int FileOpen(const AnsiString& name, int mode);
int FileRead(int handle, void* buffer, int count);
int FileWrite(int handle, const void* buffer, int count);
void FileClose(int handle);
// True when the file was there and is gone.
bool DeleteFile(const AnsiString& name);
