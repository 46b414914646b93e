// Links to folders and the one identity of a folder however it is reached.

#include "base/folder_link.h"

#include <gtest/gtest.h>

#include "tests/support/temp_home.h"

namespace carrowen {
namespace {

namespace fs = std::filesystem;

// Identities are compared as paths, so equal folders must give equal values whether reached
// directly, through a parent step or through a link.
TEST(FolderLink, EveryRoadToAFolderLeadsToOneIdentity) {
    const testing::TempDir dir;
    fs::create_directories(dir.path() / "a" / "b");
    std::error_code error;
    const fs::path direct = folder_identity(dir.path() / "a", error);
    ASSERT_FALSE(error) << error.message();
    // Stepping into b and back has to be resolved, not kept as written, or the two paths would
    // differ.
    EXPECT_EQ(folder_identity(dir.path() / "a" / "b" / "..", error), direct);
    EXPECT_FALSE(error) << error.message();
    EXPECT_NE(folder_identity(dir.path() / "a" / "b", error), direct);
    EXPECT_FALSE(is_link(dir.path() / "a"));

    std::error_code refused;
    fs::create_directory_symlink(dir.path() / "a", dir.path() / "link", refused);
#ifndef _WIN32
    ASSERT_FALSE(refused) << refused.message();  // only Windows may refuse (privilege, Wine)
#endif
    // Where the system refuses to create the link, only these checks are skipped; the rest still
    // runs.
    if (!refused) {
        EXPECT_TRUE(is_link(dir.path() / "link"));
        EXPECT_EQ(folder_identity(dir.path() / "link", error), direct);
        EXPECT_EQ(folder_identity(dir.path() / "link" / "b" / "..", error), direct);
    }

    EXPECT_FALSE(is_link(dir.path() / "missing"));
    // Failure shows twice: an empty path and a set error code. is_link has no error to give and
    // just answers false.
    EXPECT_TRUE(folder_identity(dir.path() / "missing", error).empty());
    EXPECT_TRUE(error);
}

}  // namespace
}  // namespace carrowen
