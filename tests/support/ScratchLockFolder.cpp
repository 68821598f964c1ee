// Built into every test: the process's lock files go to a folder of its own,
// so a failing run leaves nothing in the system's lock folder.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "LockFile.h"

namespace {

class ScratchLockFolder : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "caldora-locks-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Folder = pattern;
        SetLockFolder(Folder.string());
    }
    void TearDown() override
    {
        SetLockFolder({});
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }

private:
    std::filesystem::path Folder;
};

[[maybe_unused]] ::testing::Environment* const Registered =
    ::testing::AddGlobalTestEnvironment(new ScratchLockFolder);

}  // namespace
