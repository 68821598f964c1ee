// Qt ends a program whose display cannot be opened with
// advice to reinstall it and a core dump. While one of these lives, that ends
// the program instead with one line naming the display and exit status 1;
// Qt's other messages are held and passed on where they went when it goes.
#pragma once

class DisplayFailureExit {
public:
    explicit DisplayFailureExit(const char* programName);
    ~DisplayFailureExit();
    DisplayFailureExit(const DisplayFailureExit&) = delete;
    DisplayFailureExit& operator=(const DisplayFailureExit&) = delete;
};
