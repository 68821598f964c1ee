// The built program on a virtual X screen, talking to the thermometer
// simulator through its port link, judged by what it draws.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int ScreenWidth = 1024;
constexpr int ScreenHeight = 768;
constexpr int ClientWidth = 196;
constexpr int ClientHeight = 110;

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
        const int ready = poll(&watched, 1, static_cast<int>(Milliseconds(left)) + 1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        char chunk[512];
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

    Child(const std::vector<std::string>& argv, const Options& options)
    {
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
        const int log = open(options.Log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            // Only async-signal-safe calls from here to exec. Should the test
            // die, the kernel stops the child too.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent || log < 0 || input < 0) {
                _exit(127);
            }
            dup2(input, 0);
            dup2(options.PipeStdout ? out[1] : log, 1);
            dup2(log, 2);
            if (chdir(cwd) != 0) {
                _exit(127);
            }
            execve(args[0], args.data(), env.data());
            _exit(127);
        }
        const int forkError = errno;
        close(log);
        close(input);
        if (options.PipeStdout) {
            close(out[1]);
        }
        if (pid < 0) {
            if (options.PipeStdout) {
                close(out[0]);
            }
            throw std::system_error(forkError, std::generic_category(), "fork");
        }
        Pid = pid;
        Out = out[0];
    }
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int Output() const { return Out; }

    bool Running()
    {
        Reap();
        return !Status.has_value();
    }

    // The wait status once it has ended within `limit`.
    std::optional<int> WaitExit(Clock::duration limit)
    {
        const auto deadline = Clock::now() + limit;
        while (Running() && Clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        return Status;
    }

    // SIGTERM, and SIGKILL should it linger.
    std::optional<int> Stop(Clock::duration grace = 5s)
    {
        if (Running()) {
            kill(Pid, SIGTERM);
            if (!WaitExit(grace)) {
                kill(Pid, SIGKILL);
                int status = 0;
                while (waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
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

private:
    void Reap()
    {
        int status = 0;
        if (!Status && waitpid(Pid, &status, WNOHANG) == Pid) {
            Status = status;
        }
    }

    pid_t Pid = -1;
    int Out = -1;
    std::optional<int> Status;
};

// What the probe saw of the main window.
struct Look {
    bool Shown = false;
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
    int TempMaroon = 0;
    std::string TempShape;
    int UnitMaroon = 0;
};

void PrintTo(const Look& look, std::ostream* out)
{
    if (!look.Shown) {
        *out << "{no window}";
        return;
    }
    *out << "{client " << look.X << "," << look.Y << " " << look.Width << "x" << look.Height << ", temp "
         << look.TempMaroon << " maroon (shape " << look.TempShape << "), unit " << look.UnitMaroon << " maroon}";
}

std::string Describe(const std::optional<Look>& look) { return look ? testing::PrintToString(*look) : "{no look}"; }

std::optional<Look> ParseLook(const std::string& output)
{
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line == "none") {
            return Look{};
        }
        std::istringstream words(line);
        std::string client;
        std::string temp;
        std::string unit;
        Look look;
        look.Shown = true;
        words >> client >> look.X >> look.Y >> look.Width >> look.Height >> temp >> look.TempMaroon >> look.TempShape >>
            unit >> look.UnitMaroon;
        if (words && client == "client" && temp == "temp" && unit == "unit") {
            return look;
        }
    }
    return std::nullopt;
}

bool IsShown(const Look& look) { return look.Shown; }

void ExpectCentredClientArea(const Look& look)
{
    EXPECT_EQ(look.Width, ClientWidth);
    EXPECT_EQ(look.Height, ClientHeight);
    EXPECT_NEAR(look.X, (ScreenWidth - ClientWidth) / 2, 1);
    // No window manager: the frame is the menu bar over the client area, so
    // centring it fixes the menu bar's height from the client area's top.
    const int menuBar = 2 * look.Y + ClientHeight - ScreenHeight;
    EXPECT_TRUE(menuBar > 0 && menuBar < 60)
        << "client area at y " << look.Y << " leaves " << menuBar << " pixels for a centred frame's menu bar";
}

class CaldoraOnScreen : public testing::Test {
protected:
    void SetUp() override
    {
        const auto xvfb = FindOnPath("Xvfb");
        if (!xvfb) {
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        }
        std::string pattern = (fs::temp_directory_path() / "caldora-e2e-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "no temporary directory";
        Dir = pattern;
        fs::create_directory(Dir / "runtime");
        fs::permissions(Dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);

        // The server picks a free display itself and reports it once it
        // accepts connections, so parallel runs cannot collide.
        Server.emplace(
            std::vector<std::string>{xvfb->string(), "-displayfd", "1", "-screen", "0",
                                     std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) + "x24",
                                     "-nolisten", "tcp"},
            Child::Options{Dir, Dir / "xvfb.log", true, Inherited({})});
        const std::string number = Collect(Server->Output(), Clock::now() + 10s, true);
        ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb reported no display:\n" << ReadText(Dir / "xvfb.log");
        Display = ":" + number.substr(0, number.find('\n'));
    }

    void TearDown() override
    {
        // The program first, so it never sees its port or its screen vanish.
        Program.reset();
        Simulator.reset();
        Server.reset();
        if (!Dir.empty()) {
            std::error_code ignored;
            fs::remove_all(Dir, ignored);
        }
    }

    // This process's environment with `replaced` set instead.
    static std::vector<std::string> Inherited(const std::vector<std::string>& replaced)
    {
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const std::string key = text.substr(0, text.find('=') + 1);
            bool keep = key != "WAYLAND_DISPLAY=";
            for (const auto& own : replaced) {
                keep = keep && own.compare(0, key.size(), key) != 0;
            }
            if (keep) {
                env.push_back(text);
            }
        }
        env.insert(env.end(), replaced.begin(), replaced.end());
        return env;
    }

    std::vector<std::string> GuiEnvironment() const
    {
        return Inherited({"DISPLAY=" + Display, "QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + (Dir / "config").string(),
                          "XDG_RUNTIME_DIR=" + (Dir / "runtime").string()});
    }

    void StartSimulator(std::vector<std::string> options)
    {
        std::vector<std::string> argv{THERMOSIM_BINARY, "--ports", (Dir / "config" / "caldora" / "ports").string(),
                                      "--name", "COM1"};
        argv.insert(argv.end(), options.begin(), options.end());
        Simulator.emplace(argv, Child::Options{Dir, Dir / "thermosim.log", true, Inherited({})});
        const std::string line = Collect(Simulator->Output(), Clock::now() + 5s, true);
        ASSERT_EQ(line.rfind("ready ", 0), 0u) << "thermosim did not get ready: " << line << "\n"
                                               << ReadText(Dir / "thermosim.log");
    }

    void StartProgram()
    {
        Program.emplace(std::vector<std::string>{CALDORA_BINARY},
                        Child::Options{Dir, Dir / "caldora.log", false, GuiEnvironment()});
        Started = Clock::now();
    }

    std::string ProgramLog() const { return "caldora's output:\n" + ReadText(Dir / "caldora.log"); }

    std::optional<Look> Probe()
    {
        Child probe({SCREEN_PROBE_BINARY}, Child::Options{Dir, Dir / "probe.log", true, GuiEnvironment()});
        const std::string output = Collect(probe.Output(), Clock::now() + 10s, false);
        const auto status = probe.Stop();
        const auto look = ParseLook(output);
        if (!look || !status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
            ADD_FAILURE() << "screen_probe failed: " << output << "\n" << ReadText(Dir / "probe.log");
            return std::nullopt;
        }
        return look;
    }

    // Polls the screen until `wanted` holds and returns that look; nullopt
    // once `limit` has passed since the program started or it has ended.
    template <typename Wanted>
    std::optional<Look> WaitForLook(Wanted wanted, Clock::duration limit)
    {
        do {
            if (!Program->Running()) {
                ADD_FAILURE() << "caldora ended early; " << ProgramLog();
                return std::nullopt;
            }
            LastLook = Probe();
            if (!LastLook) {
                return std::nullopt;
            }
            if (wanted(*LastLook)) {
                return LastLook;
            }
            std::this_thread::sleep_for(100ms);
        } while (Clock::now() - Started < limit);
        return std::nullopt;
    }

    fs::path Dir;
    std::string Display;
    std::optional<Child> Server;
    std::optional<Child> Simulator;
    std::optional<Child> Program;
    Clock::time_point Started;
    std::optional<Look> LastLook;
};

TEST_F(CaldoraOnScreen, ShowsTheReadingWithItsUnitOnceTheThermometerAnswers)
{
    // The answer comes a second late, so the first look surely precedes it.
    ASSERT_NO_FATAL_FAILURE(StartSimulator({"--reply", "21.7\\r\\n", "--delay", "1000"}));
    StartProgram();

    const auto waiting = WaitForLook(IsShown, 8s);
    ASSERT_TRUE(waiting) << "no window on the screen; last look " << Describe(LastLook) << "\n" << ProgramLog();
    const auto shownAfter = Clock::now() - Started;
    ExpectCentredClientArea(*waiting);
    EXPECT_GT(waiting->TempMaroon, 0) << "Temp does not show \"Wait\": " << Describe(waiting);
    EXPECT_EQ(waiting->UnitMaroon, 0) << "a unit before any reading: " << Describe(waiting);

    const auto reading = WaitForLook([](const Look& look) { return look.Shown && look.UnitMaroon > 0; }, 8s);
    ASSERT_TRUE(reading) << "no unit within 8 s; last look " << Describe(LastLook) << "\n" << ProgramLog();
    std::cout << "[ timing   ] window after " << Milliseconds(shownAfter) << " ms, reading after "
              << Milliseconds(Clock::now() - Started) << " ms\n";
    ExpectCentredClientArea(*reading);
    EXPECT_GT(reading->TempMaroon, 0) << Describe(reading);
    EXPECT_NE(reading->TempShape, waiting->TempShape) << "Temp still shows \"Wait\": " << Describe(reading);
}

TEST_F(CaldoraOnScreen, KeepsWaitingWhileTheThermometerIsSilent)
{
    ASSERT_NO_FATAL_FAILURE(StartSimulator({"--silent"}));
    StartProgram();

    const auto waiting = WaitForLook(IsShown, 8s);
    ASSERT_TRUE(waiting) << "no window on the screen; last look " << Describe(LastLook) << "\n" << ProgramLog();
    EXPECT_GT(waiting->TempMaroon, 0) << "Temp does not show \"Wait\": " << Describe(waiting);
    EXPECT_EQ(waiting->UnitMaroon, 0) << Describe(waiting);

    // Three ticks go unanswered; nothing may change meanwhile.
    const auto changeBy = Clock::now() - Started + 3s;
    const auto changed = WaitForLook(
        [&](const Look& look) { return !look.Shown || look.UnitMaroon > 0 || look.TempShape != waiting->TempShape; },
        changeBy);
    EXPECT_FALSE(changed) << "the window changed without an answer: " << Describe(changed);
    EXPECT_TRUE(Program->Running()) << ProgramLog();
}

}  // namespace
