// Child processes for the end-to-end tests: started with their own
// environment and folder, read from with deadlines, and always reaped.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadText(const fs::path& file);
std::optional<fs::path> FindOnPath(const std::string& name);
long Milliseconds(Clock::duration duration);

// "exit status N", "killed by signal N" (and whether it dumped core) or "still running".
std::string DescribeStatus(const std::optional<int>& status);

// What arrives on `fd` until a newline (if `lineOnly`), the end, or `deadline`.
std::string Collect(int fd, Clock::time_point deadline, bool lineOnly);

// A started program, stopped and reaped at the latest when destroyed, so no
// test leaves a zombie or a stray X server behind.
class Child {
public:
    struct Options {
        fs::path Cwd;
        fs::path Log;  // stderr, and stdout unless it is piped
        bool PipeStdout = false;
        std::vector<std::string> Env;
    };

    Child(const std::vector<std::string>& argv, const Options& options);
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return Id; }
    int Output() const { return Out; }
    bool Running();

    // The wait status once it has ended within `limit`.
    std::optional<int> WaitExit(Clock::duration limit);

    // SIGTERM, and SIGKILL should it linger.
    std::optional<int> Stop(Clock::duration grace = std::chrono::seconds(5));

private:
    void Reap();

    pid_t Id = -1;
    int Out = -1;
    std::optional<int> Status;
};

}  // namespace e2e
