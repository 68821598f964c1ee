// A private virtual X screen for one test, with the thermometer simulator on
// COM1 and the built program started on it, each in the test's own folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Process.h"

namespace e2e {

// How long a wait for something to become ready may last. Every such wait
// ends as soon as it is ready, so only a fault waits this long, and a loaded
// or two-core machine that is merely slow still passes.
constexpr Clock::duration Patience = std::chrono::seconds(30);

constexpr int ScreenWidth = 1024;
constexpr int ScreenHeight = 768;

class ScreenSession : public testing::Test {
protected:
    // Skips the test where Xvfb is not installed.
    void SetUp() override;
    void TearDown() override;

    // This process's environment with `replaced` set instead.
    static std::vector<std::string> Inherited(const std::vector<std::string>& replaced);
    // What a program on the test's screen runs with: its display, its
    // configuration folder and its runtime folder.
    std::vector<std::string> GuiEnvironment() const;

    // A new X server on a display of its own; SetUp starts the first.
    void StartServer();
    void StartSimulator(std::vector<std::string> options);
    void StartProgram();
    std::string ProgramLog() const;
    // Sends `signal`, as a logout or kill does, and expects the program to
    // close and exit with status 0.
    void ExpectCleanExitOn(int signal, Clock::duration limit = Patience);

    fs::path Dir;
    std::string Display;
    std::optional<Child> Server;
    std::optional<Child> Simulator;
    std::optional<Child> Program;
    Clock::time_point Started;
};

}  // namespace e2e
