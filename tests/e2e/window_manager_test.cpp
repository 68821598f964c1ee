// The built program under a real window manager (openbox) on the test's own
// screen: where the framed windows sit, whom the dialog belongs to, and how
// the program names itself. Read with the X tools a user would reach for.
#include <csignal>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Session.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

// A window as the window manager shows it: the client's place on the root
// window and the frame put around it.
struct Placement {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
    int Left = 0;
    int Right = 0;
    int Top = 0;
    int Bottom = 0;

    int FrameX() const { return X - Left; }
    int FrameY() const { return Y - Top; }
    int FrameWidth() const { return Width + Left + Right; }
    int FrameHeight() const { return Height + Top + Bottom; }
};

std::string Describe(const Placement& place)
{
    std::ostringstream out;
    out << "client " << place.X << "," << place.Y << " " << place.Width << "x" << place.Height << ", frame "
        << place.FrameX() << "," << place.FrameY() << " " << place.FrameWidth() << "x" << place.FrameHeight();
    return out.str();
}

std::optional<int> Number(const std::string& text, const std::string& pattern)
{
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(pattern))) {
        return std::nullopt;
    }
    return std::stoi(match[1].str(), nullptr, 0);
}

class UnderWindowManager : public ScreenSession {
protected:
    void SetUp() override
    {
        ScreenSession::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        const auto openbox = FindOnPath("openbox");
        if (!openbox) {
            GTEST_SKIP() << "openbox is not installed (Debian package openbox)";
        }
        for (const char* tool : {"xprop", "xwininfo", "xdotool"}) {
            ASSERT_TRUE(FindOnPath(tool)) << tool << " is not installed (Debian packages x11-utils, xdotool)";
        }
        Manager.emplace(std::vector<std::string>{openbox->string(), "--sm-disable"},
                        Child::Options{Dir, Dir / "openbox.log", false, GuiEnvironment()});
        // The manager is ready once it announces itself on the root window.
        const auto deadline = Clock::now() + Patience;
        while (Tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") == std::string::npos) {
            ASSERT_LT(Clock::now(), deadline) << "openbox did not start:\n" << ReadText(Dir / "openbox.log");
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_NO_FATAL_FAILURE(StartSimulator({}));
    }

    void TearDown() override
    {
        Program.reset();
        Manager.reset();
        ScreenSession::TearDown();
    }

    // What an X tool run against the test's screen prints.
    std::string Tool(std::vector<std::string> argv)
    {
        argv[0] = FindOnPath(argv[0]).value_or(argv[0]).string();
        Child tool(argv, Child::Options{Dir, Dir / "tool.log", true, GuiEnvironment()});
        const std::string output = Collect(tool.Output(), Clock::now() + Patience, false);
        tool.WaitExit(Patience);
        return output;
    }

    // The shown, framed window with this exact title, once there is one.
    std::optional<unsigned long> FindWindow(const std::string& title, Clock::duration limit)
    {
        const auto deadline = Clock::now() + limit;
        do {
            if (!Program->Running()) {
                ADD_FAILURE() << "caldora ended early; " << ProgramLog();
                return std::nullopt;
            }
            const std::string found = Tool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
            if (!found.empty()) {
                const unsigned long id = std::stoul(found);
                if (Tool({"xprop", "-id", std::to_string(id), "_NET_FRAME_EXTENTS"}).find(" = ") != std::string::npos) {
                    return id;
                }
            }
            std::this_thread::sleep_for(100ms);
        } while (Clock::now() < deadline);
        return std::nullopt;
    }

    bool Gone(const std::string& title, Clock::duration limit)
    {
        const auto deadline = Clock::now() + limit;
        while (!Tool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}).empty()) {
            if (Clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }

    std::optional<Placement> Place(unsigned long window)
    {
        const std::string info = Tool({"xwininfo", "-id", std::to_string(window)});
        const std::string extents = Tool({"xprop", "-id", std::to_string(window), "_NET_FRAME_EXTENTS"});
        const auto x = Number(info, R"(Absolute upper-left X:\s+(-?\d+))");
        const auto y = Number(info, R"(Absolute upper-left Y:\s+(-?\d+))");
        const auto width = Number(info, R"(Width:\s+(\d+))");
        const auto height = Number(info, R"(Height:\s+(\d+))");
        std::smatch sides;
        if (!x || !y || !width || !height ||
            !std::regex_search(extents, sides, std::regex(R"(= (\d+), (\d+), (\d+), (\d+))"))) {
            ADD_FAILURE() << "cannot read the window's place:\n" << info << extents;
            return std::nullopt;
        }
        return Placement{*x,
                         *y,
                         *width,
                         *height,
                         std::stoi(sides[1].str()),
                         std::stoi(sides[2].str()),
                         std::stoi(sides[3].str()),
                         std::stoi(sides[4].str())};
    }

    void ExpectFrameCentred(unsigned long window, const std::string& what)
    {
        const auto place = Place(window);
        ASSERT_TRUE(place);
        // A frame with no title bar would mean the manager's frame went unseen.
        EXPECT_GT(place->Top, place->Bottom) << what << ": " << Describe(*place);
        EXPECT_NEAR(place->FrameX(), (ScreenWidth - place->FrameWidth()) / 2, 1) << what << ": " << Describe(*place);
        EXPECT_NEAR(place->FrameY(), (ScreenHeight - place->FrameHeight()) / 2, 1) << what << ": " << Describe(*place);
    }

    std::optional<unsigned long> Owner(unsigned long window)
    {
        const auto owner =
            Number(Tool({"xprop", "-id", std::to_string(window), "WM_TRANSIENT_FOR"}), R"(window id # (0x[0-9a-f]+))");
        return owner ? std::optional<unsigned long>(static_cast<unsigned long>(*owner)) : std::nullopt;
    }

    void Press(unsigned long window, const std::string& key)
    {
        Tool({"xdotool", "windowactivate", "--sync", std::to_string(window)});
        Tool({"xdotool", "key", key});
    }

    // Alt+O, S, as the user opens the settings.
    std::optional<unsigned long> OpenDialog(unsigned long main)
    {
        Press(main, "alt+o");
        Tool({"xdotool", "key", "s"});
        return FindWindow("Serial Port", Patience);
    }

    std::optional<Child> Manager;
};

TEST_F(UnderWindowManager, CentresTheMainWindowWithItsFrameAndNamesTheProgram)
{
    StartProgram();
    const auto main = FindWindow("Caldora", Patience);
    ASSERT_TRUE(main) << "no framed main window\n" << ProgramLog();
    ExpectFrameCentred(*main, "main window");

    EXPECT_NE(Tool({"xprop", "-id", std::to_string(*main), "WM_CLASS"}).find(R"(= "caldora", "Caldora")"),
              std::string::npos);
    EXPECT_EQ(Tool({"xprop", "-id", std::to_string(*main), "WM_TRANSIENT_FOR"}).find("window id"), std::string::npos)
        << "the main window belongs to no other";
    ExpectCleanExitOn(SIGTERM);
}

TEST_F(UnderWindowManager, TheDialogBelongsToTheMainWindowAndIsCentredAtEveryShowing)
{
    StartProgram();
    const auto main = FindWindow("Caldora", Patience);
    ASSERT_TRUE(main) << "no framed main window\n" << ProgramLog();
    for (const char* showing : {"first showing", "second showing"}) {
        SCOPED_TRACE(showing);
        const auto dialog = OpenDialog(*main);
        ASSERT_TRUE(dialog) << "Alt+O, S showed no dialog\n" << ProgramLog();
        ExpectFrameCentred(*dialog, "dialog");
        const auto owner =
            Number(Tool({"xprop", "-id", std::to_string(*dialog), "WM_TRANSIENT_FOR"}), R"(window id # (0x[0-9a-f]+))");
        ASSERT_TRUE(owner) << "the dialog is transient for no window";
        EXPECT_EQ(static_cast<unsigned long>(*owner), *main);

        // The manager's close keystroke, as the close box would.
        Tool({"xdotool", "key", "alt+F4"});
        ASSERT_TRUE(Gone("Serial Port", Patience)) << "the dialog did not close";
    }
    ExpectCleanExitOn(SIGTERM);
}

TEST_F(UnderWindowManager, ABoxAtStartStandsAloneAndABoxAfterOkBelongsToTheDialog)
{
    // COM8 claimed by a link to an unplugged device: every open fails.
    std::ofstream(Dir / "conf.inf") << "7\n2\n";
    const fs::path ports = Dir / "config" / "caldora" / "ports";
    fs::create_directories(ports);
    fs::create_symlink(Dir / "unplugged", ports / "COM8");
    StartProgram();

    const auto early = FindWindow("Error!", Patience);
    ASSERT_TRUE(early) << "no \"Port is open\" box at start\n" << ProgramLog();
    // Qt makes every dialog without an owner transient for its unmapped group leader.
    if (const auto owner = Owner(*early)) {
        EXPECT_NE(Tool({"xwininfo", "-id", std::to_string(*owner)}).find("IsUnMapped"), std::string::npos)
            << "the box at start belongs to a window on screen";
    }
    Press(*early, "Return");

    const auto main = FindWindow("Caldora", Patience);
    ASSERT_TRUE(main) << "no framed main window\n" << ProgramLog();
    const auto dialog = OpenDialog(*main);
    ASSERT_TRUE(dialog) << "Alt+O, S showed no dialog\n" << ProgramLog();
    // OK has the focus; the reopening fails again.
    Press(*dialog, "Return");
    const auto late = FindWindow("Error!", Patience);
    ASSERT_TRUE(late) << "no \"Port is open\" box after OK\n" << ProgramLog();
    // The dialog is still up and modal: owned by the main window, a click on the dialog
    // would raise it over the box.
    EXPECT_EQ(Owner(*late), dialog);
    Press(*late, "Return");
    ExpectCleanExitOn(SIGTERM);
}

}  // namespace
