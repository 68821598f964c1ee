// When the connection to the display breaks, Qt ends the
// program with exit(1), and static destructors would then tear the windows
// down after Qt is gone. While one of these lives, that exit instead closes the
// port the way the main window's close handler does, says so in one line and
// ends with status 1 at once.
#pragma once

#include <functional>

class DisplayLossExit {
public:
    DisplayLossExit(const char* programName, std::function<void()> closeProgram);
    ~DisplayLossExit();
    DisplayLossExit(const DisplayLossExit&) = delete;
    DisplayLossExit& operator=(const DisplayLossExit&) = delete;
};
