// Runs a test binary's windows in-process on Qt's offscreen platform.
#include <cstdlib>

#include <gtest/gtest.h>

#include "Forms.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    Application->Initialize();
    Application->SetTitle("Caldora");
    return RUN_ALL_TESTS();
}
