// The title and taskbar progress that the window shows for the two engines' jobs.
#include <gtest/gtest.h>

#include "app/shell/window_progress.h"

namespace carrowen::app {
namespace {

// Sizes built from this exceed 32 bits (42 GiB is about 45 billion bytes), so the sums and
// percentages have to be worked out in a wider type.
constexpr std::int64_t GiB = 1LL << 30;

// These three helpers describe a job that exists, so the first flag is true in each; the second
// marks a pause and the third a wait. An engine without a job is the default {} in the table.
TransferMeter running(std::int64_t done, std::int64_t total) { return {true, false, false, done, total}; }
TransferMeter paused(std::int64_t done, std::int64_t total) { return {true, true, false, done, total}; }
TransferMeter waiting(std::int64_t done, std::int64_t total) { return {true, false, true, done, total}; }

// Each case gives one state per engine and the title, mode and fraction expected for the pair. One
// engine held while the other runs still counts as running; the bar turns to paused only when no
// job is moving.
TEST(WindowProgress, FollowsTheJobsOfBothEngines) {
    struct Case {
        const char* what;
        TransferMeter upload, download;
        std::string title;
        ProgressMode mode;
        double fraction;
    };
    // The percentage is cut, not rounded, while the fraction keeps its precision: 9999 of 10000
    // gives 99% and 0.9999. For two jobs, 90 of 100 and 0 of 900 make 90 of 1000, so 9%. A total
    // of 0 means the size is not known yet, which drops the percentage from the title and makes
    // the bar indeterminate, unless the job is paused, since that mode wins.
    const Case cases[] = {
        {"idle", {}, {}, "Carrowen", ProgressMode::none, 0},
        {"upload", running(42 * GiB, 100 * GiB), {}, "Uploading 42% - Carrowen", ProgressMode::normal, 0.42},
        // 99.99 % is not done yet
        {"almost", running(9999, 10000), {}, "Uploading 99% - Carrowen", ProgressMode::normal, 0.9999},
        {"download", {}, running(1, 4), "Downloading 25% - Carrowen", ProgressMode::normal, 0.25},
        {"counting", running(0, 0), {}, "Uploading - Carrowen", ProgressMode::indeterminate, 0},
        {"paused", paused(1, 2), {}, "Upload paused 50% - Carrowen", ProgressMode::paused, 0.5},
        {"limit", waiting(3, 4), {}, "Upload waiting for Drive 75% - Carrowen", ProgressMode::paused, 0.75},
        {"download paused", {}, paused(0, 10), "Download paused 0% - Carrowen", ProgressMode::paused, 0},
        // Both: bytes add up, so a small download does not hide a big upload's progress.
        {"both", running(90, 100), running(0, 900), "Transferring 9% - Carrowen", ProgressMode::normal, 0.09},
        {"both, one paused", paused(50, 100), running(50, 100), "Transferring 50% - Carrowen",
         ProgressMode::normal, 0.5},
        {"both held", waiting(50, 100), paused(0, 100), "Transfers paused 25% - Carrowen",
         ProgressMode::paused, 0.25},
        {"both, one counting", running(50, 100), running(0, 0), "Transferring - Carrowen",
         ProgressMode::indeterminate, 0},
        // An engine's late count never shows more than all.
        {"overshoot", running(120, 100), {}, "Uploading 100% - Carrowen", ProgressMode::normal, 1.0},
        {"paused while counting", paused(0, 0), {}, "Upload paused - Carrowen", ProgressMode::paused, 0},
    };
    for (const Case& c : cases) {
        const WindowProgress shown = window_progress(c.upload, c.download);
        EXPECT_EQ(shown.title, c.title) << c.what;
        EXPECT_EQ(shown.mode, c.mode) << c.what;
        // Compares within a few units of rounding, as the fractions come from a division.
        EXPECT_DOUBLE_EQ(shown.fraction, c.fraction) << c.what;
    }
}

}  // namespace
}  // namespace carrowen::app
