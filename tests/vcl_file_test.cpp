#include <filesystem>

#include <gtest/gtest.h>

#include "SysUtils.h"
#include "support/Files.h"
#include "support/ScratchDir.h"

namespace {

class FileRoutines : public ::testing::Test {
protected:
    ScratchDir Scratch;
};

TEST_F(FileRoutines, ExistsOnlyForFiles)
{
    WriteBytes("file", "x");
    std::filesystem::create_directory("folder");
    EXPECT_TRUE(FileExists("file"));
    EXPECT_FALSE(FileExists("folder"));
    EXPECT_FALSE(FileExists("missing"));
}

TEST_F(FileRoutines, CreateTruncatesAndOpensForReadAndWrite)
{
    WriteBytes("f", "old contents");
    const int handle = FileCreate("f");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(FileWrite(handle, "ab", 2), 2);
    FileClose(handle);
    EXPECT_EQ(ReadBytes("f"), "ab");
}

TEST_F(FileRoutines, OpenNeverCreates)
{
    EXPECT_EQ(FileOpen("missing", fmOpenReadWrite), -1);
    EXPECT_FALSE(std::filesystem::exists("missing"));
}

TEST_F(FileRoutines, OpenWritesOverTheStartWithoutTruncating)
{
    WriteBytes("f", "0\n2\n");
    const int handle = FileOpen("f", fmOpenReadWrite);
    ASSERT_GE(handle, 0);
    char byte = 0;
    EXPECT_EQ(FileRead(handle, &byte, 1), 1);
    EXPECT_EQ(byte, '0');
    EXPECT_EQ(FileWrite(handle, "X", 1), 1);
    FileClose(handle);
    EXPECT_EQ(ReadBytes("f"), "0X2\n");
}

TEST_F(FileRoutines, ReadAtTheEndDeliversNothing)
{
    WriteBytes("f", "a");
    const int handle = FileOpen("f", fmOpenReadWrite);
    char bytes[4] = {};
    EXPECT_EQ(FileRead(handle, bytes, 4), 1);
    EXPECT_EQ(FileRead(handle, bytes, 4), 0);
    FileClose(handle);
}

TEST_F(FileRoutines, NoSharing)
{
    WriteBytes("f", "a");
    const int first = FileOpen("f", fmOpenReadWrite);
    ASSERT_GE(first, 0);
    EXPECT_EQ(FileOpen("f", fmOpenReadWrite), -1);
    EXPECT_EQ(FileCreate("f"), -1);
    EXPECT_EQ(ReadBytes("f"), "a") << "a refused create must not truncate";
    FileClose(first);
    const int again = FileOpen("f", fmOpenReadWrite);
    EXPECT_GE(again, 0);
    FileClose(again);
}

TEST_F(FileRoutines, DeleteRemovesOnlyAFileThatIsThere)
{
    WriteBytes("f", "a");
    std::filesystem::create_directory("folder");
    EXPECT_TRUE(DeleteFile("f"));
    EXPECT_FALSE(std::filesystem::exists("f"));
    EXPECT_FALSE(DeleteFile("f"));
    EXPECT_FALSE(DeleteFile("folder"));
    EXPECT_TRUE(std::filesystem::exists("folder"));
}

TEST_F(FileRoutines, FailuresGiveMinusOne)
{
    WriteBytes("readonly", "a");
    std::filesystem::permissions("readonly", std::filesystem::perms::owner_read);
    std::filesystem::create_directory("folder");
    EXPECT_EQ(FileOpen("readonly", fmOpenReadWrite), -1);
    EXPECT_EQ(FileOpen("folder", fmOpenReadWrite), -1);
    EXPECT_EQ(FileCreate("folder"), -1);
    EXPECT_EQ(FileOpen("readonly", 0), -1) << "only read-and-write opening is provided";
    char byte = 0;
    EXPECT_EQ(FileRead(-1, &byte, 1), -1);
    EXPECT_EQ(FileWrite(-1, &byte, 1), -1);
}

}  // namespace
