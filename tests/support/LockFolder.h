// Points the serial layer's lock files at a folder of the test's own while it lives, so no
// test leaves anything in the system's lock folder.
#pragma once

#include <filesystem>
#include <string>

#include "LockFile.h"

class ScopedLockFolder {
public:
    explicit ScopedLockFolder(const std::filesystem::path& folder)
    {
        std::filesystem::create_directories(folder);
        Previous = SetLockFolder(folder.string());
    }
    ~ScopedLockFolder() { SetLockFolder(Previous); }
    ScopedLockFolder(const ScopedLockFolder&) = delete;
    ScopedLockFolder& operator=(const ScopedLockFolder&) = delete;

private:
    std::string Previous;
};
