// Staging folders: fresh and private for every download, and only the newest kept.
#include "updater_logic/update_staging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#endif

#include "base/path_text.h"
#include "core/data_folder.h"
#include "tests/support/temp_home.h"

namespace carrowen::updater_logic {
namespace {

using testing::write_file;

#ifdef _WIN32
// Who may do what in `folder`: each entry of its access list that applies to the folder
// itself, as "<type> <rights> <account>", sorted. Empty when the list cannot be read; "no
// access list" when there is none (everyone may do anything).
std::vector<std::string> access_of(const fs::path& folder) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return {};
    }
    const std::unique_ptr<void, decltype(&LocalFree)> held(descriptor, &LocalFree);
    if (!dacl) return {"no access list"};
    std::vector<std::string> entries;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) return {};
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;
        // Allowed and denied entries share this layout.
        const auto* entry = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        LPSTR account = nullptr;
        if (!ConvertSidToStringSidA(const_cast<DWORD*>(&entry->SidStart), &account)) return {};
        entries.push_back(std::to_string(header->AceType) + " " + std::to_string(entry->Mask) + " " + account);
        LocalFree(account);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}
#endif

// Only this user may enter `folder`. POSIX: mode 0700. Windows: the folder grants what
// the per-user data folder grants and nothing more (it inherits its access list).
::testing::AssertionResult only_its_owner_may_enter(const fs::path& folder,
                                                    [[maybe_unused]] const fs::path& data_folder) {
#ifdef _WIN32
    const auto own = access_of(folder);
    const auto expected = access_of(data_folder);
    if (own.empty() || expected.empty()) return ::testing::AssertionFailure() << "no access list to read";
    if (own == expected) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "the folder grants";
    for (const auto& entry : own) failure << " [" << entry << "]";
    failure << " where the data folder grants";
    for (const auto& entry : expected) failure << " [" << entry << "]";
    return failure;
#else
    const auto mode = fs::status(folder).permissions() & fs::perms::all;
    if (mode == fs::perms::owner_all) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "mode " << std::oct << static_cast<unsigned>(mode);
#endif
}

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
        EXPECT_TRUE(only_its_owner_may_enter(folder, data_folder()));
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
