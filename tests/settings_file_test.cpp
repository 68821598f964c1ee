#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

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

TEST_F(SettingsFile, SaveCreatesAMissingFileWithTheChoice)
{
    const SaveCase cases[] = {
        {3, 1, "3\n1\n"},
        {-1, -1, "0\n2\n"},
    };
    for (const SaveCase& c : cases) {
        std::filesystem::remove("conf.inf");
        SetLinkPort(c.Port);
        SetLinkRate(c.Rate);
        SaveLinkSettings();
        EXPECT_EQ(ReadBytes("conf.inf"), c.Written) << c.Port << " " << c.Rate;
        ExpectClosed();
        EXPECT_NO_THROW(LoadLinkSettings());
    }
}

TEST_F(SettingsFile, SaveAfterTheFolderWasMadeAnewWritesThereAndLoads)
{
    const std::filesystem::path folder = Scratch.path() / "settings";
    std::filesystem::create_directory(folder);
    std::filesystem::current_path(folder);
    EnsureConfigFile();
    // Removed and restored under the same name while the program runs.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);

    SetLinkPort(5);
    SetLinkRate(0);
    SaveLinkSettings();
    EXPECT_EQ(ReadBytes(folder / "conf.inf"), "5\n0\n");
    ExpectClosed();
    EXPECT_NO_THROW(LoadLinkSettings());
    EXPECT_EQ(LinkSettings.PortIndex, 5);
    EXPECT_EQ(LinkSettings.RateIndex, 0);
}

// What a load of the bytes `first`, LF, `third` does to port 4 and rate 0:
// a digit up to one past the last entry is applied, a higher one keeps the
// choice, anything else raises the conversion error for its one-byte text.
struct LoadOutcome {
    int Port = 4;
    int Rate = 0;
    std::string Message;  // empty when the load succeeds
};

LoadOutcome OutcomeOf(unsigned char first, unsigned char third)
{
    const auto isDigit = [](unsigned char byte) { return byte >= '0' && byte <= '9'; };
    const auto failure = [](unsigned char byte) {
        // The byte read is taken as text up to a NUL, so a NUL converts as ''.
        return "'" + (byte == 0 ? std::string() : std::string(1, static_cast<char>(byte))) +
               "' is not a valid integer value";
    };
    LoadOutcome outcome;
    if (!isDigit(first)) {
        outcome.Message = failure(first);
        return outcome;
    }
    if (first <= '8') {
        outcome.Port = first == '8' ? NoSelection : first - '0';
    }
    if (!isDigit(third)) {
        outcome.Message = failure(third);
        return outcome;
    }
    if (third <= '3') {
        outcome.Rate = third == '3' ? NoSelection : third - '0';
    }
    return outcome;
}

TEST_F(SettingsFile, EveryPairOfValueBytesLoadsByTheRulesOrNamesTheByteAndASaveOverItLoads)
{
    WriteBytes("conf.inf", "0\n2\n");
    std::fstream file("conf.inf", std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file.is_open());
    for (int first = 0; first < 256 && !HasFailure(); ++first) {
        for (int third = 0; third < 256 && !HasFailure(); ++third) {
            const char bytes[4] = {static_cast<char>(first), '\n', static_cast<char>(third), 'z'};
            file.seekp(0);
            file.write(bytes, sizeof bytes);
            file.flush();
            const std::string shown = "bytes " + std::to_string(first) + ", LF, " + std::to_string(third);

            const LoadOutcome expected =
                OutcomeOf(static_cast<unsigned char>(first), static_cast<unsigned char>(third));
            SetLinkPort(4);
            SetLinkRate(0);
            std::string message;
            try {
                LoadLinkSettings();
            } catch (const EConvertError& error) {
                message = error.Message.Bytes();
            }
            EXPECT_EQ(message, expected.Message) << shown;
            EXPECT_EQ(LinkSettings.PortIndex, expected.Port) << shown;
            EXPECT_EQ(LinkSettings.RateIndex, expected.Rate) << shown;

            // A confirmed OK saves whatever the lists hold after that load.
            SaveLinkSettings();
            EXPECT_NO_THROW(LoadLinkSettings()) << shown;
            EXPECT_EQ(LinkSettings.PortIndex, expected.Port == NoSelection ? 0 : expected.Port) << shown;
            EXPECT_EQ(LinkSettings.RateIndex, expected.Rate == NoSelection ? 2 : expected.Rate) << shown;
        }
    }
    file.seekg(3);
    EXPECT_EQ(file.get(), 'z') << "saves keep the fourth byte";
}

// Files may grow to `limit` bytes while one lives; a write beyond it fails
// as on a full disk, after writing what still fits.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &Previous);
        PreviousSignal = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lowered{limit, Previous.rlim_max};
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &Previous);
        std::signal(SIGXFSZ, PreviousSignal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit Previous{};
    void (*PreviousSignal)(int) = nullptr;
};

TEST_F(SettingsFile, AFailedOrShortWriteLeavesNoFileAndTheNextStartTriesAgain)
{
    for (const rlim_t room : {0, 1, 2, 3}) {
        {
            FileSizeLimit limit(room);
            EnsureConfigFile();
            EXPECT_FALSE(std::filesystem::exists("conf.inf")) << room << " bytes of room";
            SetLinkPort(3);
            SaveLinkSettings();
            EXPECT_FALSE(std::filesystem::exists("conf.inf")) << "a save that creates, " << room << " bytes of room";
        }
        EnsureConfigFile();
        EXPECT_EQ(ReadBytes("conf.inf"), "0\n2\n");
        std::filesystem::remove("conf.inf");
    }
}

// A 4 KiB tmpfs in a mount namespace of this process's own, so nothing
// outside the test sees it.
class SmallDisk {
public:
    explicit SmallDisk(const std::filesystem::path& at) : Path(at)
    {
        std::filesystem::create_directory(Path);
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", Path.c_str(), "tmpfs", 0, "size=4k") != 0) {
            return;
        }
        Mounted = true;
    }
    ~SmallDisk()
    {
        if (Mounted) {
            umount2(Path.c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted = false;

    // Takes every free byte.
    void Fill() const
    {
        std::ofstream filler(Path / "filler", std::ios::binary);
        const std::string block(512, 'f');
        for (int i = 0; i < 64 && filler.write(block.data(), block.size()).flush(); ++i) {
        }
    }
    void Free() const { std::filesystem::remove(Path / "filler"); }

private:
    std::filesystem::path Path;
};

TEST_F(SettingsFile, ADiskFullAtStartLeavesNoFileAndTheNextStartTriesAgain)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs to fill needs root";
    }
    const SmallDisk disk(Scratch.path() / "disk");
    if (!disk.Mounted) {
        GTEST_SKIP() << "no private mount namespace here for a small tmpfs";
    }
    std::filesystem::current_path(Scratch.path() / "disk");
    disk.Fill();
    EnsureConfigFile();
    EXPECT_FALSE(std::filesystem::exists("conf.inf")) << "no empty file that fails every load";
    SaveLinkSettings();
    EXPECT_FALSE(std::filesystem::exists("conf.inf"));
    disk.Free();
    EnsureConfigFile();
    EXPECT_EQ(ReadBytes("conf.inf"), "0\n2\n");
    std::filesystem::current_path(Scratch.path());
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
    ListenToLinkSettings(&changes, [&] { ++changes; });
    SetLinkPort(2);
    SetLinkRate(0);
    StopListeningToLinkSettings(&changes);
    EXPECT_EQ(changes, 2);
}

}  // namespace
