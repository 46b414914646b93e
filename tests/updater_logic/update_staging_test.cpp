// Staging folders: fresh and private for every download, and only the newest kept.
#include "updater_logic/update_staging.h"

#include <gtest/gtest.h>

#include "base/path_text.h"
#include "core/data_folder.h"
#include "tests/support/temp_home.h"

namespace carrowen::updater_logic {
namespace {

using testing::write_file;

class UpdateStagingTest : public ::testing::Test {
protected:
    UpdateStagingTest() { core::reset_appdata_dir_for_tests(); }
    ~UpdateStagingTest() override { core::reset_appdata_dir_for_tests(); }
    fs::path data_folder() const { return path_from_text(core::APPDATA_DIR()); }

    testing::ScopedHome home_;
};

TEST_F(UpdateStagingTest, EachFolderIsNewAndOnlyItsOwnerMayEnterIt) {
    const auto first = new_staging_folder();
    const auto second = new_staging_folder();
    EXPECT_NE(first, second);
    for (const auto& folder : {first, second}) {
        EXPECT_EQ(folder.parent_path(), updates_folder());
        EXPECT_TRUE(fs::is_empty(folder));
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    EXPECT_EQ(staged_file_name(UpdateFileKind::installer), "Carrowen-update.exe");
    EXPECT_EQ(staged_file_name(UpdateFileKind::archive), "Carrowen-update.zip");
}

TEST_F(UpdateStagingTest, OnlyTheNewestDownloadStays) {
    const auto old_folder = new_staging_folder();
    write_file(old_folder / "Carrowen-update.exe", "old");
    const auto newest = new_staging_folder() / "Carrowen-update.exe";
    write_file(newest, "new");
    // Where earlier versions stored their downloads, beside the program's own files.
    write_file(data_folder() / "setup-1.0.1.exe", "legacy");
    write_file(data_folder() / "settings.json", "{}");

    remove_old_downloads(newest, data_folder() / "setup-1.0.1.exe");
    EXPECT_FALSE(fs::exists(old_folder));
    EXPECT_TRUE(fs::exists(newest));
    EXPECT_FALSE(fs::exists(data_folder() / "setup-1.0.1.exe"));

    // A record pointing at a file of ours never deletes it.
    remove_old_downloads(newest, data_folder() / "settings.json");
    EXPECT_TRUE(fs::exists(data_folder() / "settings.json"));

    remove_old_downloads({});
    EXPECT_TRUE(fs::is_empty(updates_folder()));
}

TEST_F(UpdateStagingTest, StagedMeansInsideAStagingFolder) {
    const auto folder = new_staging_folder();
    EXPECT_TRUE(is_staged(folder / "Carrowen-update.exe"));
    EXPECT_FALSE(is_staged(updates_folder() / "Carrowen-update.exe"));
    EXPECT_FALSE(is_staged(data_folder() / "setup.exe"));
    EXPECT_FALSE(is_staged(folder / ".." / ".." / "setup.exe"));
}

}  // namespace
}  // namespace carrowen::updater_logic
