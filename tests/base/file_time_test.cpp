// Modification times kept to the millisecond on every system, before 1970 too.

#include "base/file_time.h"

#include <gtest/gtest.h>

#include "tests/support/temp_home.h"

namespace carrowen {
namespace {

using std::chrono::milliseconds;

TEST(FileTime, SetTimesReadBackToTheMillisecond) {
    const testing::TempDir dir;
    const auto file = dir.path() / "f.txt";
    testing::write_file(file, "x");
    // The last value lies 1.5 seconds before 1970. Split into whole seconds it is -2 s plus 500
    // ms; rounding towards zero would give -1 s and a negative remainder.
    for (const std::int64_t millis : {1622541600250LL, 1557032705500LL, 1533708488000LL, -1500LL}) {
        ASSERT_TRUE(set_modified_time(file, FileTime(milliseconds(millis)))) << millis;
        const auto read = modified_time(file);
        ASSERT_TRUE(read) << millis;
        EXPECT_EQ(read->time_since_epoch().count(), millis);
    }
    EXPECT_EQ(testing::read_file(file), "x");  // only the time changed
}

// Zero is a real time, the start of 1970, so a missing file has to be told by an empty result and
// not by a zero.
TEST(FileTime, AMissingFileHasNoTimeAndTakesNone) {
    const testing::TempDir dir;
    EXPECT_FALSE(modified_time(dir.path() / "missing"));
    EXPECT_FALSE(set_modified_time(dir.path() / "missing", FileTime(milliseconds(0))));
}

}  // namespace
}  // namespace carrowen
