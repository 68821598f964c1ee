// The built program started where no display can be opened: one line naming
// the display on stderr and exit status 1, not Qt's advice and a core dump.
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "support/Session.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

struct NoDisplay {
    const char* Name;
    std::vector<std::string> Environment;
    std::string Line;
};

void PrintTo(const NoDisplay& c, std::ostream* out) { *out << c.Name; }

class WithoutADisplay : public ScreenSession, public testing::WithParamInterface<NoDisplay> {
protected:
    // Needs no X server, only the folder.
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "caldora-nodisplay-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "no temporary directory";
        Dir = pattern;
    }
};

TEST_P(WithoutADisplay, SaysSoInOneLineAndExitsWithStatusOne)
{
    std::vector<std::string> environment;
    for (const auto& entry : Inherited({"XDG_CONFIG_HOME=" + (Dir / "config").string()})) {
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0) {
            environment.push_back(entry);
        }
    }
    environment.insert(environment.end(), GetParam().Environment.begin(), GetParam().Environment.end());
    Child program({CALDORA_BINARY}, Child::Options{Dir, Dir / "stderr.log", true, environment});
    const auto status = program.WaitExit(20s);
    const std::string errors = ReadText(Dir / "stderr.log");

    ASSERT_TRUE(status) << "still running; stderr:\n" << errors;
    EXPECT_FALSE(WIFSIGNALED(*status)) << DescribeStatus(status) << "; stderr:\n" << errors;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << DescribeStatus(status);
    EXPECT_EQ(errors, GetParam().Line + "\n");
    EXPECT_FALSE(fs::exists(Dir / "conf.inf")) << "nothing is written before the display opens";
}

INSTANTIATE_TEST_SUITE_P(
    UnsetOrDead, WithoutADisplay,
    testing::Values(
        NoDisplay{"unset", {}, "caldora: cannot open the display (DISPLAY is not set)"},
        NoDisplay{"unset_xcb", {"QT_QPA_PLATFORM=xcb"}, "caldora: cannot open the display (DISPLAY is not set)"},
        NoDisplay{
            "empty_xcb", {"DISPLAY=", "QT_QPA_PLATFORM=xcb"}, "caldora: cannot open the display (DISPLAY is not set)"},
        NoDisplay{"dead_xcb", {"DISPLAY=:1999", "QT_QPA_PLATFORM=xcb"}, "caldora: cannot open the display :1999"},
        NoDisplay{"dead_default", {"DISPLAY=:1999"}, "caldora: cannot open the display :1999"}),
    [](const testing::TestParamInfo<NoDisplay>& info) { return std::string(info.param.Name); });

}  // namespace
