/*
 * Builds a throwaway desktop for each test: a temporary folder, an X server, and on request the
 * simulator and the program. SetUp creates Dir and starts the server, whose reported number
 * becomes Display; GuiEnvironment passes both on, so the server must be up before StartProgram.
 * Each process is a Child held in an optional, so starting one again first stops its predecessor.
 * TearDown ends them in a fixed order before it deletes the folder they log to.
 */
#include "Session.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2e {

using namespace std::chrono_literals;

void ScreenSession::SetUp()
{
    const auto xvfb = FindOnPath("Xvfb");
    if (!xvfb) {
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    }
    std::string pattern = (fs::temp_directory_path() / "caldora-e2e-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards. A skip
    // or failure up to here leaves Dir empty, and TearDown then deletes nothing.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "no temporary directory";
    Dir = pattern;
    fs::create_directory(Dir / "runtime");
    // XDG_RUNTIME_DIR has to be accessible to its owner alone, whatever the umask gave.
    fs::permissions(Dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    StartServer();
}

void ScreenSession::StartServer()
{
    const auto xvfb = FindOnPath("Xvfb");
    ASSERT_TRUE(xvfb);
    // The server picks a free display itself and reports it once it
    // accepts connections, so parallel runs cannot collide. Without
    // -noreset it starts afresh whenever its last client leaves, as a probe
    // before the program has connected does, and a client that connects
    // meanwhile can be turned away.
    Server.emplace(std::vector<std::string>{xvfb->string(), "-displayfd", "1", "-noreset", "-screen", "0",
                                            std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) + "x24",
                                            "-nolisten", "tcp"},
                   Child::Options{Dir, Dir / "xvfb.log", true, Inherited({})});
    // The display number arrives on descriptor 1, the piped stdout: "99" and a newline become
    // ":99". A missing newline means the server ended or ran out of time.
    const std::string number = Collect(Server->Output(), Clock::now() + Patience, true);
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb reported no display:\n" << ReadText(Dir / "xvfb.log");
    Display = ":" + number.substr(0, number.find('\n'));
}

void ScreenSession::TearDown()
{
    // The program first, so it never sees its port or its screen vanish.
    Program.reset();
    Simulator.reset();
    Server.reset();
    if (!Dir.empty()) {
        // With an error code, a folder that cannot be removed does not throw out of TearDown.
        std::error_code ignored;
        fs::remove_all(Dir, ignored);
    }
}

std::vector<std::string> ScreenSession::Inherited(const std::vector<std::string>& replaced)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // The key keeps its "=", so replacing "DISPLAY=:99" drops "DISPLAY=:0" but not a longer
        // name that merely starts with DISPLAY.
        const std::string key = text.substr(0, text.find('=') + 1);
        bool keep = key != "WAYLAND_DISPLAY=";
        for (const auto& own : replaced) {
            keep = keep && own.compare(0, key.size(), key) != 0;
        }
        if (keep) {
            env.push_back(text);
        }
    }
    // The old values were left out above, so a replaced variable occurs once and no program can
    // pick up the stale one.
    env.insert(env.end(), replaced.begin(), replaced.end());
    return env;
}

std::vector<std::string> ScreenSession::GuiEnvironment() const
{
    return Inherited({"DISPLAY=" + Display, "QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + (Dir / "config").string(),
                      "XDG_RUNTIME_DIR=" + (Dir / "runtime").string()});
}

void ScreenSession::StartSimulator(std::vector<std::string> options)
{
    // The ports folder lies under the "config" folder that GuiEnvironment gives the program as
    // XDG_CONFIG_HOME.
    std::vector<std::string> argv{THERMOSIM_BINARY, "--ports", (Dir / "config" / "caldora" / "ports").string(),
                                  "--name", "COM1"};
    argv.insert(argv.end(), options.begin(), options.end());
    Simulator.emplace(argv, Child::Options{Dir, Dir / "thermosim.log", true, Inherited({})});
    const std::string line = Collect(Simulator->Output(), Clock::now() + Patience, true);
    // rfind with position 0 only tests the start of the line, so whatever follows "ready " is
    // accepted.
    ASSERT_EQ(line.rfind("ready ", 0), 0u) << "thermosim did not get ready: " << line << "\n"
                                           << ReadText(Dir / "thermosim.log");
}

void ScreenSession::StartProgram()
{
    Program.emplace(std::vector<std::string>{CALDORA_BINARY},
                    Child::Options{Dir, Dir / "caldora.log", false, GuiEnvironment()});
    Started = Clock::now();
}

std::string ScreenSession::ProgramLog() const { return "caldora's output:\n" + ReadText(Dir / "caldora.log"); }

void ScreenSession::ExpectCleanExitOn(int signal, Clock::duration limit)
{
    // Also guards the kill below: the id of a reaped child may already belong to another process.
    ASSERT_TRUE(Program && Program->Running()) << "caldora is not running; " << ProgramLog();
    kill(Program->Pid(), signal);
    const auto status = Program->WaitExit(limit);
    // Dying of the signal's default action fails this check, since WIFEXITED is then false; the
    // program has to handle the signal and return 0 itself. An empty status means it outlasted the
    // limit.
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << strsignal(signal) << " left caldora with " << DescribeStatus(status) << "; " << ProgramLog();
}

}  // namespace e2e
