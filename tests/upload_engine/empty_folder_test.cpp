// A folder job with nothing to send: the folder tree still appears on Drive, as the empty
// subfolders of a bigger job do.

#include "tests/upload_engine/upload_run_fixture.h"

namespace carrowen::upload::run_testing {
namespace {

// The .DS_Store under system/ is skipped, so no file is left to send, yet the folder that held it
// must still appear on Drive like the truly empty ones.
TEST_F(UploadRunTest, AnEmptyFolderGetsItsDriveFolderAndEmptySubfolders) {
    fs::create_directories(local_.path() / "Trip" / "later" / "deeper");
    write("system/.DS_Store", "skipped by default");
    make_engine({});
    run_job();

    // Having nothing to send ends the job as a success, with its own message.
    EXPECT_EQ(completion(), std::make_pair(true, std::string("No files to upload")));
    const auto top = drive_files(destination_);
    ASSERT_TRUE(top.contains("Trip/")) << ::testing::PrintToString(top);
    const auto trip = drive_files(top.at("Trip/"));
    // Exactly two entries, later/ and system/: a third would mean the skipped .DS_Store was sent
    // after all.
    EXPECT_EQ(trip.size(), 2u) << ::testing::PrintToString(trip);
    ASSERT_TRUE(trip.contains("later/"));
    EXPECT_TRUE(trip.contains("system/"));
    EXPECT_TRUE(drive_files(trip.at("later/")).contains("deeper/"));
    EXPECT_EQ(session_posts(), 0u);
    EXPECT_TRUE(history_.empty());
}

TEST_F(UploadRunTest, AnEmptyFolderWithoutItsOwnDriveFolderAddsOnlyItsSubfolders) {
    fs::create_directories(local_.path() / "Trip" / "later");
    make_engine({.upload = {{"createFolderOnDrive", false}}});
    run_job();

    EXPECT_EQ(completion(), std::make_pair(true, std::string("No files to upload")));
    const auto top = drive_files(destination_);
    // One entry shows that Trip/ was not made beside later/, which now sits directly in the
    // destination.
    EXPECT_EQ(top.size(), 1u) << ::testing::PrintToString(top);
    EXPECT_TRUE(top.contains("later/"));
}

}  // namespace
}  // namespace carrowen::upload::run_testing
