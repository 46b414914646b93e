// The recycle bin: a file moved there leaves its place and is counted in the drive's bin;
// where the drive has no bin the file stays and the answer says so.
#include "platform/system_trash.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "base/path_text.h"
#include "tests/support/temp_home.h"

namespace carrowen::platform {
namespace {

namespace fs = std::filesystem;
using carrowen::testing::TempDir;
using carrowen::testing::write_file;

std::optional<long long> items_in_bin(const fs::path& file) {
    SHQUERYRBINFO info{};
    info.cbSize = sizeof info;
    if (FAILED(SHQueryRecycleBinW(file.root_path().wstring().c_str(), &info))) return std::nullopt;
    return info.i64NumItems;
}

TEST(RecycleBin, AFileGoesToTheBinOrStaysWhereThereIsNone) {
    TempDir dir;
    const fs::path file = dir.path() / path_from_text("report 100% \xC3\xA9t\xC3\xA9 \xD0\x96.txt");
    write_file(file, "keep me");
    const auto before = items_in_bin(file);
    const TrashOutcome outcome = move_to_system_trash(file);
    if (!before) {
        // Never deleted for good in the bin's place.
        EXPECT_FALSE(outcome.ok);
        EXPECT_FALSE(outcome.error.empty());
        EXPECT_TRUE(fs::exists(file)) << "the file was deleted although no bin could take it";
        GTEST_SKIP() << "this drive has no recycle bin here; only the refusal is shown";
    }
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(items_in_bin(file), *before + 1);
}

TEST(RecycleBin, WhatIsNotThereIsReportedAndARelativeNameIsTheWorkingFolders) {
    TempDir dir;
    const TrashOutcome missing = move_to_system_trash(dir.path() / "missing.txt");
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.error.empty());

    // A relative name means the file in the working folder, never another one.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    write_file(dir.path() / "here.txt", "x");
    const bool has_bin = items_in_bin(dir.path()).has_value();
    const TrashOutcome relative = move_to_system_trash("here.txt");
    fs::current_path(previous);
    EXPECT_EQ(relative.ok, has_bin) << relative.error;
    EXPECT_EQ(fs::exists(dir.path() / "here.txt"), !has_bin);
}

}  // namespace
}  // namespace carrowen::platform
