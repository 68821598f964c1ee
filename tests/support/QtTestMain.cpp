// Runs a test binary's windows in-process on Qt's offscreen platform.
#include <cstdlib>

#include <gtest/gtest.h>

#include "Forms.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
#ifdef CALDORA_TEST_SCALE_FACTOR
    // Read once, when the application starts.
    setenv("QT_SCALE_FACTOR", CALDORA_TEST_SCALE_FACTOR, 1);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    Application->Initialize();
    Application->SetTitle("Caldora");
    return RUN_ALL_TESTS();
}
