// A fresh directory made the working directory (and the user's config
// folder) for one test, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <unistd.h>

class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "caldora-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        Path = pattern;
        Previous = std::filesystem::current_path();
        std::filesystem::current_path(Path);
        PreviousConfig = std::getenv("XDG_CONFIG_HOME") != nullptr ? std::getenv("XDG_CONFIG_HOME") : "";
        setenv("XDG_CONFIG_HOME", (Path / "config").c_str(), 1);
    }
    ~ScratchDir()
    {
        std::filesystem::current_path(Previous);
        if (PreviousConfig.empty()) {
            unsetenv("XDG_CONFIG_HOME");
        } else {
            setenv("XDG_CONFIG_HOME", PreviousConfig.c_str(), 1);
        }
        std::error_code ignored;
        std::filesystem::permissions(Path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(Path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return Path; }
    std::filesystem::path PortsDir() const { return Path / "config" / "caldora" / "ports"; }

private:
    std::filesystem::path Path;
    std::filesystem::path Previous;
    std::string PreviousConfig;
};
