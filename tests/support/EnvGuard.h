// An environment variable put back as it was when the scope ends; set to a
// value for the scope, or left for the test to change.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

class EnvGuard {
public:
    explicit EnvGuard(const char* name) : Name(name)
    {
        if (const char* value = std::getenv(name)) {
            Saved = value;
        }
    }
    EnvGuard(const char* name, const std::string& value) : EnvGuard(name) { ::setenv(name, value.c_str(), 1); }
    ~EnvGuard()
    {
        if (Saved) {
            ::setenv(Name, Saved->c_str(), 1);
        } else {
            ::unsetenv(Name);
        }
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    const char* Name;
    std::optional<std::string> Saved;
};
