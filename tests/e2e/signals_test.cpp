// The built program closed from outside, by a stop signal or the close box,
// while talking to the thermometer simulator: it exits with status 0 and
// leaves the port free, so the next start opens it at once. Run as an
// unprivileged user, for whom a port left marked exclusive stays shut.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/Session.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

// nobody and nogroup on Debian.
constexpr uid_t UserId = 65534;
constexpr gid_t GroupId = 65534;

bool AsRoot() { return geteuid() == 0; }

template <typename Condition>
bool WaitUntil(Condition condition, Clock::duration limit)
{
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

class ClosingCaldora : public ScreenSession {
public:
    void SendSignal(int number) { kill(Program->Pid(), number); }

    // What a window manager sends when the close box is clicked.
    void ClickCloseBox()
    {
        Child closer({TOP_WINDOWS_BINARY, "close", "Caldora"},
                     Child::Options{Dir, Dir / "top_windows.log", false, GuiEnvironment()});
        const auto status = closer.WaitExit(Patience);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << "no window titled Caldora to close: " << ReadText(Dir / "top_windows.log");
    }

protected:
    void SetUp() override
    {
        ScreenSession::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (AsRoot()) {
            // The program writes conf.inf in its folder and Qt wants its
            // runtime folder to be its own.
            ASSERT_EQ(chown(Dir.c_str(), UserId, GroupId), 0) << std::strerror(errno);
            ASSERT_EQ(chown((Dir / "runtime").c_str(), UserId, GroupId), 0) << std::strerror(errno);
        }
    }

    // With its rate-command grace the simulator would wake every few
    // milliseconds and clear an exclusive flag a killed program left behind;
    // without it, the flag stays as a real device's would while it is held.
    void StartThermometer(std::vector<std::string> options)
    {
        options.insert(options.end(), {"--grace", "0", "--log", (Dir / "thermosim.bytes").string()});
        ASSERT_NO_FATAL_FAILURE(StartSimulator(options));
        Device = fs::canonical(Dir / "config" / "caldora" / "ports" / "COM1");
        if (AsRoot()) {
            ASSERT_EQ(chown(Device.c_str(), UserId, GroupId), 0) << Device << ": " << std::strerror(errno);
        }
    }

    void StartProgramAsUser()
    {
        std::vector<std::string> argv;
        if (AsRoot()) {
            const auto setpriv = FindOnPath("setpriv");
            ASSERT_TRUE(setpriv) << "setpriv (util-linux) is not installed";
            argv = {setpriv->string(), "--reuid=" + std::to_string(UserId), "--regid=" + std::to_string(GroupId),
                    "--clear-groups"};
        }
        argv.push_back(CALDORA_BINARY);
        Program.emplace(argv, Child::Options{Dir, Dir / "caldora.log", false, GuiEnvironment()});
        Started = Clock::now();
    }

    // The "t" queries the simulator has received.
    int Queries() const
    {
        std::istringstream lines(ReadText(Dir / "thermosim.bytes"));
        int count = 0;
        for (std::string line; std::getline(lines, line);) {
            count += line.find(" rx 74 ") != std::string::npos ? 1 : 0;
        }
        return count;
    }

    // The titles of the windows on the screen.
    std::vector<std::string> Windows()
    {
        Child lister({TOP_WINDOWS_BINARY, "list"},
                     Child::Options{Dir, Dir / "top_windows.log", true, GuiEnvironment()});
        std::istringstream lines(Collect(lister.Output(), Clock::now() + Patience, false));
        std::vector<std::string> titles;
        for (std::string line; std::getline(lines, line);) {
            titles.push_back(line);
        }
        return titles;
    }

    bool BoxShown()
    {
        for (const auto& title : Windows()) {
            if (title.rfind("Error!", 0) == 0) {
                return true;
            }
        }
        return false;
    }

    // Whether the main window shows a reading with its unit.
    bool ReadingShown()
    {
        Child probe({SCREEN_PROBE_BINARY}, Child::Options{Dir, Dir / "probe.log", true, GuiEnvironment()});
        std::istringstream words(Collect(probe.Output(), Clock::now() + Patience, false));
        std::string word;
        int unit = 0;
        while (words >> word) {
            if (word == "unit") {
                words >> unit;
            }
        }
        return unit > 0;
    }

    // A second start after the first has ended: no "Port is open" box, and
    // the reading comes as it does on a free port.
    void ExpectTheNextStartOpensThePort()
    {
        const int before = Queries();
        ASSERT_NO_FATAL_FAILURE(StartProgramAsUser());
        const bool shown = WaitUntil([this] { return ReadingShown() || !Program->Running(); }, Patience);
        EXPECT_TRUE(shown && Program->Running()) << "no reading on the next start; " << ProgramLog();
        EXPECT_FALSE(BoxShown()) << "the next start found the port shut";
        EXPECT_GT(Queries(), before) << "the next start sent no query";
        ExpectCleanExitOn(SIGTERM);
    }

    fs::path Device;
};

struct Closing {
    const char* Name;
    void (*Close)(ClosingCaldora& session);
};

void PrintTo(const Closing& closing, std::ostream* out) { *out << closing.Name; }

class EachWayToClose : public ClosingCaldora, public testing::WithParamInterface<Closing> {};

TEST_P(EachWayToClose, EndsWithStatusZeroAndFreesThePort)
{
    ASSERT_NO_FATAL_FAILURE(StartThermometer({"--reply", "21.7\\r\\n"}));
    ASSERT_NO_FATAL_FAILURE(StartProgramAsUser());
    ASSERT_TRUE(WaitUntil([this] { return ReadingShown() || !Program->Running(); }, Patience) && Program->Running())
        << "no reading; " << ProgramLog();

    const auto closedAt = Clock::now();
    GetParam().Close(*this);
    const auto status = Program->WaitExit(Patience);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "caldora ended with " << DescribeStatus(status) << "; " << ProgramLog();
    std::cout << "[ timing   ] ended " << Milliseconds(Clock::now() - closedAt) << " ms after " << GetParam().Name
              << "\n";

    ExpectTheNextStartOpensThePort();
}

INSTANTIATE_TEST_SUITE_P(
    SignalsAndTheCloseBox, EachWayToClose,
    testing::Values(Closing{"SIGTERM", [](ClosingCaldora& session) { session.SendSignal(SIGTERM); }},
                    Closing{"SIGINT", [](ClosingCaldora& session) { session.SendSignal(SIGINT); }},
                    Closing{"SIGHUP", [](ClosingCaldora& session) { session.SendSignal(SIGHUP); }},
                    Closing{"SIGTERM_then_SIGINT",
                            [](ClosingCaldora& session) {
                                session.SendSignal(SIGTERM);
                                session.SendSignal(SIGINT);
                            }},
                    Closing{"close_box", [](ClosingCaldora& session) { session.ClickCloseBox(); }}),
    [](const testing::TestParamInfo<Closing>& info) { return std::string(info.param.Name); });

TEST_F(ClosingCaldora, ASignalDuringAPollsWaitEndsTheProgramOnceThePollReturns)
{
    // A silent thermometer keeps every poll waiting its full 2.7 s.
    ASSERT_NO_FATAL_FAILURE(StartThermometer({"--silent"}));
    ASSERT_NO_FATAL_FAILURE(StartProgramAsUser());
    ASSERT_TRUE(WaitUntil([this] { return Queries() > 0 || !Program->Running(); }, Patience) && Program->Running())
        << "no query; " << ProgramLog();
    const int queries = Queries();
    const auto signalled = Clock::now();
    ExpectCleanExitOn(SIGTERM);
    std::cout << "[ timing   ] ended " << Milliseconds(Clock::now() - signalled) << " ms after a signal in a poll\n";
    // The next tick is overdue when the poll returns, and must not run.
    EXPECT_EQ(Queries(), queries) << "a poll started after the signal";
}

TEST_F(ClosingCaldora, LosingTheDisplayReleasesThePortAndEndsWithStatusOne)
{
    ASSERT_NO_FATAL_FAILURE(StartThermometer({"--reply", "21.7\\r\\n"}));
    ASSERT_NO_FATAL_FAILURE(StartProgramAsUser());
    ASSERT_TRUE(WaitUntil([this] { return ReadingShown() || !Program->Running(); }, Patience) && Program->Running())
        << "no reading; " << ProgramLog();
    const fs::path folder = fs::is_directory("/run/lock") ? "/run/lock" : "/var/lock";
    std::string name = Device.string().substr(std::strlen("/dev/"));
    std::replace(name.begin(), name.end(), '/', '_');
    const fs::path lockFile = folder / ("LCK.." + name);
    ASSERT_TRUE(fs::exists(lockFile)) << lockFile;

    // As a crashed X server goes: no goodbye to its clients.
    kill(Server->Pid(), SIGKILL);
    const auto status = Program->WaitExit(Patience);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 1)
        << "caldora ended with " << DescribeStatus(status) << "; " << ProgramLog();
    const std::string log = ReadText(Dir / "caldora.log");
    EXPECT_NE(log.find("caldora: lost the connection to the display\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("connection broke"), std::string::npos) << "one line, not Qt's as well: " << log;
    EXPECT_FALSE(fs::exists(lockFile));
    const int line = open(Device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(line, 0) << std::strerror(errno);
    int exclusive = -1;
    EXPECT_EQ(ioctl(line, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the exclusive flag outlived the program";
    close(line);

    ASSERT_NO_FATAL_FAILURE(StartServer());
    ExpectTheNextStartOpensThePort();
}

TEST_F(ClosingCaldora, ASignalDuringTheStartUpBoxEndsTheProgramCleanly)
{
    ASSERT_NO_FATAL_FAILURE(StartThermometer({"--reply", "21.7\\r\\n"}));
    // Another program holding the port makes the start-up report it.
    const int holder = open(Device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0) << Device << ": " << std::strerror(errno);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    ASSERT_NO_FATAL_FAILURE(StartProgramAsUser());
    const bool boxed = WaitUntil([this] { return BoxShown() || !Program->Running(); }, Patience) && Program->Running();
    if (!boxed) {
        close(holder);
        FAIL() << "no \"Port is open\" box; windows: " << testing::PrintToString(Windows()) << "; " << ProgramLog();
    }
    ExpectCleanExitOn(SIGTERM);
    close(holder);

    ExpectTheNextStartOpensThePort();
}

}  // namespace
