// The built program on a virtual X screen, talking to the thermometer
// simulator through its port link, judged by what it draws.
#include <csignal>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/Session.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

constexpr int ClientWidth = 196;
constexpr int ClientHeight = 110;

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

class CaldoraOnScreen : public e2e::ScreenSession {
protected:
    std::optional<Look> Probe()
    {
        Child probe({SCREEN_PROBE_BINARY}, Child::Options{Dir, Dir / "probe.log", true, GuiEnvironment()});
        const std::string output = Collect(probe.Output(), Clock::now() + Patience, false);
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

    std::optional<Look> LastLook;
};

TEST_F(CaldoraOnScreen, ShowsTheReadingWithItsUnitOnceTheThermometerAnswers)
{
    // The answer comes a second late, so the first look surely precedes it.
    ASSERT_NO_FATAL_FAILURE(StartSimulator({"--reply", "21.7\\r\\n", "--delay", "1000"}));
    StartProgram();

    const auto waiting = WaitForLook(IsShown, Patience);
    ASSERT_TRUE(waiting) << "no window on the screen; last look " << Describe(LastLook) << "\n" << ProgramLog();
    const auto shownAfter = Clock::now() - Started;
    ExpectCentredClientArea(*waiting);
    EXPECT_GT(waiting->TempMaroon, 0) << "Temp does not show \"Wait\": " << Describe(waiting);
    EXPECT_EQ(waiting->UnitMaroon, 0) << "a unit before any reading: " << Describe(waiting);

    const auto reading = WaitForLook([](const Look& look) { return look.Shown && look.UnitMaroon > 0; }, Patience);
    ASSERT_TRUE(reading) << "no unit; last look " << Describe(LastLook) << "\n" << ProgramLog();
    std::cout << "[ timing   ] window after " << Milliseconds(shownAfter) << " ms, reading after "
              << Milliseconds(Clock::now() - Started) << " ms\n";
    ExpectCentredClientArea(*reading);
    EXPECT_GT(reading->TempMaroon, 0) << Describe(reading);
    EXPECT_NE(reading->TempShape, waiting->TempShape) << "Temp still shows \"Wait\": " << Describe(reading);
    ExpectCleanExitOn(SIGTERM);
}

TEST_F(CaldoraOnScreen, KeepsWaitingWhileTheThermometerIsSilent)
{
    ASSERT_NO_FATAL_FAILURE(StartSimulator({"--silent"}));
    StartProgram();

    const auto waiting = WaitForLook(IsShown, Patience);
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
    ExpectCleanExitOn(SIGTERM);
}

}  // namespace
