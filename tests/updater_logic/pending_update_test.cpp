// The pending record on disk: its exact format (the updater reads it), and records that
// are broken in the ways a crash or a hand edit leaves them.
#include <gtest/gtest.h>

#include "base/path_text.h"
#include "core/data_folder.h"
#include "platform_paths/platform_paths.h"
#include "tests/support/temp_home.h"
#include "updater_logic/pending_update.h"

namespace carrowen::updater_logic {
namespace {

using testing::read_file;
using testing::write_file;

// Exercises the pending record through its whole life: saved, loaded, changed, replaced and
// cleared, with damaged text planted directly in the file where a test needs it. Loading gives an
// optional record, and the pending_ functions then read single fields from it, so a record can
// load while some of its fields are unusable. Every test works in a temporary home, and the data
// folder is reset on both sides of it so that no test carries on with another's location.
class PendingUpdateTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so the reset happens with the temporary home
    // already in place.
    PendingUpdateTest() { core::reset_appdata_dir_for_tests(); }
    ~PendingUpdateTest() override { core::reset_appdata_dir_for_tests(); }
    std::filesystem::path record_path() const { return platform_paths::get_pending_update_path(); }
    testing::ScopedHome home_;
};

TEST_F(PendingUpdateTest, WritesTheFourKeysInOrderWithTwoSpaceIndentAndReadsThemBack) {
    ASSERT_TRUE(save_pending_update("1.0.3", "/data/Carrowen-1.0.3.zip", "Darwin", "/Applications/Carrowen.app"));
    // Compares the complete text, so a trailing newline, another key order or an extra key such as
    // attempts would fail.
    EXPECT_EQ(read_file(record_path()),
              "{\n"
              "  \"version\": \"1.0.3\",\n"
              "  \"path\": \"/data/Carrowen-1.0.3.zip\",\n"
              "  \"platform\": \"Darwin\",\n"
              "  \"main_exe_path\": \"/Applications/Carrowen.app\"\n"
              "}");
    const auto record = load_pending_update();
    ASSERT_TRUE(record);
    EXPECT_EQ(pending_version(*record), "1.0.3");
    EXPECT_EQ(pending_file(*record), std::filesystem::path("/data/Carrowen-1.0.3.zip"));
    EXPECT_EQ(pending_attempts(*record), 0);
    EXPECT_FALSE(pending_is_forced(*record));
    // No temporary file may stay beside the record after a successful save.
    EXPECT_FALSE(std::filesystem::exists(record_path().string() + ".tmp"));
}

TEST_F(PendingUpdateTest, AFreshDownloadDropsTheForcedFlagAndTheAttemptsOfTheOldRecord) {
    ASSERT_TRUE(save_pending_update("1.0.3", "/data/a.zip", "Linux", std::nullopt));
    auto record = *load_pending_update();
    record["is_forced"] = true;
    record["attempts"] = 3;
    ASSERT_TRUE(write_pending_update(record));
    EXPECT_TRUE(pending_is_forced(*load_pending_update()));
    EXPECT_EQ(pending_attempts(*load_pending_update()), 3);
    // Written back whole, keys keep their order.
    EXPECT_EQ(load_pending_update()->begin().key(), "version");

    // A save starts a new record instead of merging into the old one: the 3 attempts counted for
    // 1.0.3 must not count against 1.0.4.
    ASSERT_TRUE(save_pending_update("1.0.4", "/data/b.zip", "Linux", std::nullopt));
    const auto fresh = *load_pending_update();
    EXPECT_FALSE(fresh.contains("is_forced"));
    EXPECT_FALSE(fresh.contains("attempts"));
    // The running program as this system finds it: on Windows this test's executable;
    // elsewhere none, a test running outside any application bundle.
    if (const auto running = platform_paths::get_exe_path()) {
        // Passing nullopt for the program's path makes the save look it up itself, and the key is
        // left out when nothing is found.
        EXPECT_EQ(fresh.value("main_exe_path", ""), path_text(*running));
        EXPECT_TRUE(std::filesystem::is_regular_file(*running));
    } else {
        EXPECT_FALSE(fresh.contains("main_exe_path")) << "no running program is found on this system";
    }
}

TEST_F(PendingUpdateTest, BrokenRecordsReadAsNoneOrAsTheirSafeDefaults) {
    // An empty file, an object cut off midway, valid JSON that is an array or a string, and bytes
    // that aren't UTF-8: only a whole JSON object counts as a record.
    for (const char* text : {"", "{\"version\": \"1.0", "[1, 2]", "\"text\"", "\xff\xfe garbage"}) {
        write_file(record_path(), text);
        EXPECT_FALSE(load_pending_update()) << text;
    }
    // This one is a valid object, so it loads, but each field has the wrong type and must fall
    // back on its own: no version, no file, zero counts, not forced.
    write_file(record_path(), R"({"version": 7, "path": ["x"], "attempts": "many", "handovers": null, "is_forced": "yes"})");
    const auto odd = load_pending_update();
    ASSERT_TRUE(odd);
    EXPECT_EQ(pending_version(*odd), "");
    EXPECT_FALSE(pending_file(*odd));
    EXPECT_EQ(pending_attempts(*odd), 0);
    EXPECT_EQ(pending_handovers(*odd), 0);
    EXPECT_FALSE(pending_is_forced(*odd));
    write_file(record_path(), R"({"attempts": -4})");
    EXPECT_EQ(pending_attempts(*load_pending_update()), 0);
    // 1e300 fits no integer type, and converting it directly would be undefined behaviour. It must
    // read as at least the maximum, because a fallback to 0 would grant fresh attempts, while -4
    // above does become 0.
    write_file(record_path(), R"({"attempts": 1e300, "handovers": 1e300})");
    EXPECT_GE(pending_attempts(*load_pending_update()), MAX_UPDATE_ATTEMPTS);
    EXPECT_GE(pending_handovers(*load_pending_update()), MAX_UPDATE_ATTEMPTS);
}

TEST_F(PendingUpdateTest, ClearSaysWhetherThereWasARecord) {
    EXPECT_FALSE(clear_pending_update());
    ASSERT_TRUE(save_pending_update("1.0.3", "/x", "Linux", std::nullopt));
    EXPECT_TRUE(clear_pending_update());
    EXPECT_FALSE(load_pending_update());
    // The first clear removed the record, so a repeated call reports that there was none.
    EXPECT_FALSE(clear_pending_update());
}

TEST_F(PendingUpdateTest, ASaveThatCannotWriteReportsFalse) {
    // A folder where the record should be: the rename onto it fails.
    std::filesystem::create_directories(record_path() / "in-the-way");
    // The folder in the way isn't empty, so a rename can't replace it, and the save has to return
    // false instead of throwing.
    EXPECT_FALSE(save_pending_update("1.0.3", "/x", "Linux", std::nullopt));
    EXPECT_FALSE(load_pending_update());
}

}  // namespace
}  // namespace carrowen::updater_logic
