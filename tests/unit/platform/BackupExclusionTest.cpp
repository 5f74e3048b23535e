/*
 * Checks that BackupExclusion keeps its mark as an extended attribute on the file or folder
 * itself. The fixture makes one of each in a temporary directory and reads the attribute back with
 * getxattr, so the stored form is tested apart from the class's own reading. The directory's file
 * system must support user attributes for these tests to pass.
 */
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/foundation/BackupExclusion.h"

namespace vellora::platform {
namespace {

namespace fs = std::filesystem;

class BackupExclusionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time in separate
        // folders; leftovers from an earlier run with the same id are removed next.
        root = fs::temp_directory_path() /
               ("vellora-backup-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "folder");
        std::ofstream(root / "file.db") << "x";
    }
    void TearDown() override { fs::remove_all(root); }

    // The attribute as another program would read it, not through the class.
    static std::string rawAttribute(const fs::path& path) {
        // A value longer than 16 bytes makes getxattr fail with ERANGE and shows up as "<error>".
        char value[16] = {};
        const ssize_t length =
            ::getxattr(path.c_str(), BackupExclusion::kAttributeName, value, sizeof value);
        // ENODATA means the attribute is not there, which is kept apart from real failures such as
        // a missing file. The value has no terminating zero, so the string is built from the
        // returned length.
        return length < 0 ? (errno == ENODATA ? "<none>" : "<error>") : std::string(value, length);
    }

    fs::path root;
};

TEST_F(BackupExclusionTest, MarkIsARealAttributeOnFoldersAndFiles) {
    for (const fs::path& item : {root / "folder", root / "file.db"}) {
        std::string error;
        EXPECT_FALSE(BackupExclusion::isExcluded(item)) << item;
        ASSERT_TRUE(BackupExclusion::setExcluded(item, true, &error)) << error;
        EXPECT_EQ(rawAttribute(item), "1") << item;
        EXPECT_TRUE(BackupExclusion::isExcluded(item)) << item;

        ASSERT_TRUE(BackupExclusion::setExcluded(item, false, &error)) << error;
        EXPECT_EQ(rawAttribute(item), "<none>") << "clearing removes the attribute";
        EXPECT_FALSE(BackupExclusion::isExcluded(item));
    }
}

// The attribute belongs to the item and not to its path, so a rename must not lose it, as a list
// of marked paths would.
TEST_F(BackupExclusionTest, MarkStaysWithTheItemWhenItIsRenamed) {
    ASSERT_TRUE(BackupExclusion::setExcluded(root / "folder", true, nullptr));
    fs::rename(root / "folder", root / "renamed");
    EXPECT_TRUE(BackupExclusion::isExcluded(root / "renamed"));
}

TEST_F(BackupExclusionTest, ClearingAnUnmarkedItemSucceedsAndSettingTwiceKeepsOneMark) {
    std::string error;
    // Removing an attribute that is absent is an error to the system, but here the wanted state is
    // already reached, so it must count as success.
    EXPECT_TRUE(BackupExclusion::setExcluded(root / "file.db", false, &error)) << error;
    EXPECT_TRUE(BackupExclusion::setExcluded(root / "file.db", true, &error)) << error;
    EXPECT_TRUE(BackupExclusion::setExcluded(root / "file.db", true, &error)) << error;
    EXPECT_EQ(rawAttribute(root / "file.db"), "1");
}

TEST_F(BackupExclusionTest, OtherValuesOfTheAttributeDoNotCountAsMarked) {
    // The attribute is written directly, one byte without a terminator, because setExcluded offers
    // no way to store another value. Its mere presence must not count as a mark.
    ASSERT_EQ(::setxattr((root / "file.db").c_str(), BackupExclusion::kAttributeName, "0", 1, 0),
              0);
    EXPECT_FALSE(BackupExclusion::isExcluded(root / "file.db"));
}

TEST_F(BackupExclusionTest, AMissingItemFailsWithADescriptionEitherWay) {
    const fs::path missing = root / "missing";
    for (const bool excluded : {true, false}) {
        std::string error;
        EXPECT_FALSE(BackupExclusion::setExcluded(missing, excluded, &error));
        EXPECT_NE(error.find(missing.string()), std::string::npos) << error;
        EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
        // The error pointer is optional: a failure with nullptr must still return false and not
        // write through it.
        EXPECT_FALSE(BackupExclusion::setExcluded(missing, excluded, nullptr));
    }
    EXPECT_FALSE(BackupExclusion::isExcluded(missing));
}

}  // namespace
}  // namespace vellora::platform
