#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ConfigFile.h"
#include "LinkSettings.h"
#include "SysUtils.h"
#include "support/AnsiPrint.h"
#include "support/Files.h"
#include "support/ScratchDir.h"

namespace {

class SettingsFile : public ::testing::Test {
protected:
    SettingsFile() { ResetLinkSettings(); }
    ~SettingsFile() override { ResetLinkSettings(); }

    // A leaked handle would keep the file locked against the next open.
    static void ExpectClosed()
    {
        const int handle = FileOpen("conf.inf", fmOpenReadWrite);
        EXPECT_GE(handle, 0) << "the file was left open";
        FileClose(handle);
    }

    ScratchDir Scratch;
};

TEST_F(SettingsFile, EnsureCreatesTheDefaultFileOnlyWhenMissing)
{
    EnsureConfigFile();
    EXPECT_EQ(ReadBytes("conf.inf"), "0\n2\n");
    WriteBytes("conf.inf", "5\n1");
    EnsureConfigFile();
    EXPECT_EQ(ReadBytes("conf.inf"), "5\n1");
}

struct LoadCase {
    std::string Bytes;
    int Port;
    int Rate;
};

TEST_F(SettingsFile, LoadAppliesEachDigit)
{
    // Starting from port 4 and rate 0, so a value that keeps the selection shows.
    const LoadCase cases[] = {
        {"0\n2\n", 0, 2}, {"5\n1", 5, 1}, {"7\n0", 7, 0},     {"8\n3", -1, -1}, {"9\n9", 4, 0},
        {"9\n4", 4, 0},   {"1\n5", 1, 0}, {"2\n6", 2, 0},     {"3\n7", 3, 0},   {"6\n8", 6, 0},
        {"4\n1", 4, 1},   {"0x2", 0, 2},  {"1\n2junk", 1, 2},
    };
    for (const LoadCase& c : cases) {
        SetLinkPort(4);
        SetLinkRate(0);
        WriteBytes("conf.inf", c.Bytes);
        LoadLinkSettings();
        EXPECT_EQ(LinkSettings.PortIndex, c.Port) << c.Bytes;
        EXPECT_EQ(LinkSettings.RateIndex, c.Rate) << c.Bytes;
        ExpectClosed();
    }
}

TEST_F(SettingsFile, NineAndNineAtTheFirstLoadKeepTheInitialChoices)
{
    WriteBytes("conf.inf", "9\n9");
    LoadLinkSettings();
    EXPECT_EQ(LinkSettings.PortIndex, 0);
    EXPECT_EQ(LinkSettings.RateIndex, 1);
}

struct FailingCase {
    std::optional<std::string> Bytes;  // nullopt: no file at all
    AnsiString Message;
    int PortAfter;
};

TEST_F(SettingsFile, LoadRaisesTheConversionErrorForAByteThatIsNotADigit)
{
    const FailingCase cases[] = {
        {"x\n2\n", "'x' is not a valid integer value", 4},
        {"-1\n2", "'-' is not a valid integer value", 4},
        {"3\n-1", "'-' is not a valid integer value", 3},
        {"3\n", "'' is not a valid integer value", 3},
        {"3", "'' is not a valid integer value", 3},
        {"", "'' is not a valid integer value", 4},
        {std::string("\0\n2", 3), "'' is not a valid integer value", 4},
        {" \n2", "' ' is not a valid integer value", 4},
        {std::nullopt, "'' is not a valid integer value", 4},
    };
    for (const FailingCase& c : cases) {
        SetLinkPort(4);
        std::filesystem::remove("conf.inf");
        if (c.Bytes) {
            WriteBytes("conf.inf", *c.Bytes);
        }
        try {
            LoadLinkSettings();
            ADD_FAILURE() << "loaded " << c.Bytes.value_or("<no file>");
        } catch (const EConvertError& error) {
            EXPECT_EQ(error.Message, c.Message) << c.Bytes.value_or("<no file>");
        }
        EXPECT_EQ(LinkSettings.PortIndex, c.PortAfter) << c.Bytes.value_or("<no file>");
        if (c.Bytes) {
            ExpectClosed();
        }
    }
}

TEST_F(SettingsFile, LoadFailsWhileAnotherHandleHoldsTheFile)
{
    WriteBytes("conf.inf", "5\n1");
    const int holder = FileOpen("conf.inf", fmOpenReadWrite);
    EXPECT_THROW(LoadLinkSettings(), EConvertError);
    FileClose(holder);
}

struct SaveCase {
    int Port;
    int Rate;
    std::string Written;
};

TEST_F(SettingsFile, SaveWritesOverTheStartWithoutTruncating)
{
    const SaveCase cases[] = {
        {3, 1, "3\n1\n"},
        {0, 0, "0\n0\n"},
        {7, 2, "7\n2\n"},
        // No selection is saved as what the port opens with then: COM1, 115200.
        {-1, 1, "0\n1\n"},
        {5, -1, "5\n2\n"},
        {-1, -1, "0\n2\n"},
    };
    for (const SaveCase& c : cases) {
        WriteBytes("conf.inf", "0\n2\n");
        SetLinkPort(c.Port);
        SetLinkRate(c.Rate);
        SaveLinkSettings();
        EXPECT_EQ(ReadBytes("conf.inf"), c.Written) << c.Port << " " << c.Rate;
        ExpectClosed();
        EXPECT_NO_THROW(LoadLinkSettings()) << "a saved file always loads";
    }
}

TEST_F(SettingsFile, SaveNeverCreatesTheFile)
{
    SaveLinkSettings();
    EXPECT_FALSE(std::filesystem::exists("conf.inf"));
}

TEST_F(SettingsFile, SettingAnIndexThatNamesNoEntryClearsTheSelection)
{
    for (const int index : {8, 9, 100, -5}) {
        SetLinkPort(index);
        EXPECT_EQ(LinkSettings.PortIndex, NoSelection) << index;
    }
    for (const int index : {3, 4, -2}) {
        SetLinkRate(index);
        EXPECT_EQ(LinkSettings.RateIndex, NoSelection) << index;
    }
    int changes = 0;
    OnLinkSettingsChange = [&] { ++changes; };
    SetLinkPort(2);
    SetLinkRate(0);
    OnLinkSettingsChange = nullptr;
    EXPECT_EQ(changes, 2);
}

}  // namespace
