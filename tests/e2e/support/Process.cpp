/*
 * Starts programs by fork and execve, reads what they print against a deadline, and ends them
 * again. The Child constructor leaves the process id in Id and, when stdout is piped, the read end
 * in Out, which callers hand to Collect. Running, WaitExit and Stop share Status, which stays
 * empty until the child has been reaped; once it is set, the id is neither waited on nor signalled
 * again.
 */
#include "Process.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string, because the iterator of a failed stream
// equals the end iterator at once.
std::string ReadText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<fs::path> FindOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty PATH entry stands for the current directory, as in a shell.
        const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

long Milliseconds(Clock::duration duration)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

std::string DescribeStatus(const std::optional<int>& status)
{
    if (!status) {
        return "still running";
    }
    // A wait status packs its cause into bits: 256 decodes to exit status 1, 15 to killed by
    // signal 15, and 139 (128 + 11) to signal 11 with a core dump.
    if (WIFEXITED(*status)) {
        return "exit status " + std::to_string(WEXITSTATUS(*status));
    }
    if (WIFSIGNALED(*status)) {
        return "killed by signal " + std::to_string(WTERMSIG(*status)) + (WCOREDUMP(*status) ? ", core dumped" : "");
    }
    return "wait status " + std::to_string(*status);
}

// What arrives on `fd` until a newline (if `lineOnly`), the end, or `deadline`.
std::string Collect(int fd, Clock::time_point deadline, bool lineOnly)
{
    std::string text;
    while (!(lineOnly && text.find('\n') != std::string::npos)) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            break;
        }
        pollfd watched{fd, POLLIN, 0};
        // Milliseconds truncates, so 0.4 ms left would become a zero timeout and the loop would
        // spin; adding 1 makes poll sleep, at the price of overrunning the deadline by about a
        // millisecond.
        const int ready = poll(&watched, 1, static_cast<int>(Milliseconds(left)) + 1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        char chunk[512];
        // Takes whatever is there, so in line mode the text may run on past the newline and the
        // caller has to cut it.
        const ssize_t count = read(fd, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(count));
    }
    return text;
}

Child::Child(const std::vector<std::string>& argv, const Options& options)
{
    // Both pointer arrays are built before the fork, since allocating in the child is not
    // async-signal-safe. They borrow the strings of argv and options, which outlive the
    // constructor.
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const auto& entry : options.Env) {
        env.push_back(const_cast<char*>(entry.c_str()));
    }
    env.push_back(nullptr);
    const char* cwd = options.Cwd.c_str();

    int out[2] = {-1, -1};
    if (options.PipeStdout && pipe2(out, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    // Append mode keeps the output of an earlier child that used the same log. The close-on-exec
    // flag is not copied by dup2, so only descriptors 0, 1 and 2 reach the program.
    const int log = open(options.Log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec. Should the test
        // die, the kernel stops the child too.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Signals a test run ignores or blocks (nohup, a background job) are
        // not handed on to the program under test.
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
            sigaction(number, &standard, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // A parent that died before prctl took effect would send no signal, hence the comparison
        // with the id taken before the fork. Failed opens also end here, so they show up as exit
        // status 127 and not as an exception.
        if (getppid() != parent || log < 0 || input < 0) {
            _exit(127);
        }
        dup2(input, 0);
        dup2(options.PipeStdout ? out[1] : log, 1);
        dup2(log, 2);
        if (chdir(cwd) != 0) {
            _exit(127);
        }
        // No PATH search happens here, so argv[0] has to be a usable path, such as FindOnPath
        // returns.
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    const int forkError = errno;
    close(log);
    close(input);
    if (options.PipeStdout) {
        // While the parent held this write end, Collect would never see the end of the output.
        close(out[1]);
    }
    if (pid < 0) {
        if (options.PipeStdout) {
            close(out[0]);
        }
        throw std::system_error(forkError, std::generic_category(), "fork");
    }
    Id = pid;
    Out = out[0];
}

bool Child::Running()
{
    Reap();
    return !Status.has_value();
}

std::optional<int> Child::WaitExit(Clock::duration limit)
{
    const auto deadline = Clock::now() + limit;
    // Running is asked before the clock, so even a zero limit checks the child once, and an exit
    // during the last sleep is still noticed.
    while (Running() && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    return Status;
}

std::optional<int> Child::Stop(Clock::duration grace)
{
    if (Running()) {
        kill(Id, SIGTERM);
        if (!WaitExit(grace)) {
            kill(Id, SIGKILL);
            int status = 0;
            // SIGKILL cannot be caught or ignored, so this wait may block without a limit.
            while (waitpid(Id, &status, 0) < 0 && errno == EINTR) {
            }
            Status = status;
        }
    }
    if (Out >= 0) {
        close(Out);
        Out = -1;
    }
    return Status;
}

void Child::Reap()
{
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child runs, which leaves Status empty.
    if (!Status && waitpid(Id, &status, WNOHANG) == Id) {
        Status = status;
    }
}

}  // namespace e2e
