/*
 * Checks how a file is replaced as a whole: sharing errors are tried again for a limited time,
 * other errors are reported at once, and a failed replace leaves the old content. A fake replace
 * step is either passed straight to write_file_replacing or installed with ScopedReplaceFile for
 * code that calls it indirectly, such as save_json and the history store. The fake records the
 * write mode of its calls, which gives the tests both the number of tries and the durability asked
 * for.
 */
#include "core/stores/file_replace.h"

#include <vector>

#include "base/clock.h"
#include "core/stores/history_store.h"
#include "core/stores/store_paths.h"
#include "tests/core/stores/store_test_support.h"

namespace carrowen::core::store_test {
namespace {

using carrowen::testing::read_file;
using carrowen::testing::write_file;

// A sharing error as Windows reports it, recognised by the test's own predicate on any
// platform.
const std::error_code SHARING{32, std::generic_category()};
// Compares unequal to SHARING, so the predicate below rejects it and no retry follows.
const std::error_code NO_SPACE{28, std::generic_category()};

// Equality of error codes covers the category as well as the number, so 32 from another category
// would not match.
bool sharing(const std::error_code& error) { return error == SHARING; }

// Fails the first `failures` replaces (all when negative) with `error`, then replaces for real.
struct FlakyReplace {
    explicit FlakyReplace(int failures_ = 0, std::error_code error_ = SHARING)
        : failures(failures_), error(error_) {}
    int failures;
    std::error_code error;
    std::vector<WriteMode> modes;

    std::error_code operator()(const fs::path& source, const fs::path& target, WriteMode mode) {
        // Recorded before the outcome is decided, so modes.size() counts failed tries as well as
        // the one that works.
        modes.push_back(mode);
        if (failures != 0) {
            // A negative count is left as it is and so never reaches zero. With a count of 2, two
            // calls fail and the third reaches replace_file.
            if (failures > 0) --failures;
            return error;
        }
        return replace_file(source, target, mode);
    }
};

class FileReplaceTest : public StoreTest {
  protected:
    // Time is set by hand so that the retry period can be measured without depending on the real
    // clock. The destructor clears it again so the setting does not outlive the test.
    FileReplaceTest() { clock::set_manual_time(1'000'000); }
    ~FileReplaceTest() override { clock::clear_manual_time(); }
};

TEST_F(FileReplaceTest, SharingErrorsAreRetriedUntilTheReplaceWorks) {
    const fs::path path = data_file("store.json");
    write_file(path, "old");
    FlakyReplace flaky(2);
    // std::ref hands over the test's own object. A copy would keep its own modes, and the count
    // read below would stay at zero.
    const auto error = write_file_replacing(
        path, "new", WriteMode::normal, std::ref(flaky), sharing);
    EXPECT_EQ(error, std::nullopt);
    EXPECT_EQ(read_file(path), "new");
    // Two failed tries and the one that succeeds.
    EXPECT_EQ(flaky.modes.size(), 3u);
}

TEST_F(FileReplaceTest, ReplaceThatKeepsFailingIsReportedAndKeepsTheOldFile) {
    struct Case {
        const char* name;
        std::error_code error;
        bool retried;
    };
    const Case cases[] = {
        {"sharing error until the time is up", SHARING, true},
        {"other error at once", NO_SPACE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = data_file("store.json");
        write_file(path, "old");
        // With -1 the replace fails however often it is tried, so what ends the call is either the
        // time limit or the kind of error.
        FlakyReplace flaky(-1, c.error);
        const double start = clock::now();
        const auto error = write_file_replacing(path, "new", WriteMode::normal, std::ref(flaky),
                                                sharing);
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find("cannot replace the file"), std::string::npos) << *error;
        EXPECT_EQ(read_file(path), "old");
        if (c.retried) {
            EXPECT_GT(flaky.modes.size(), 2u);
            // The retries must use up the full period on the manual clock before the error is
            // returned.
            EXPECT_GE(clock::now() - start, REPLACE_RETRY_SECONDS);
        } else {
            EXPECT_EQ(flaky.modes.size(), 1u);
        }
    }
}

TEST_F(FileReplaceTest, SaveJsonReportsAFailedWriteToItsCaller) {
    const fs::path path = data_file("store.json");
    ASSERT_TRUE(save_json(path, Json::object({{"a", 1}})));
    {
        // The braces destroy this override before the file is checked and before later code runs.
        ScopedReplaceFile failing([](const fs::path&, const fs::path&, WriteMode) {
            return NO_SPACE;
        });
        EXPECT_FALSE(save_json(path, Json::object({{"a", 2}})));
    }
    // The first value is still readable, so the failed save did not touch the target.
    EXPECT_EQ(load_json(path, nullptr), Json::object({{"a", 1}}));
    EXPECT_EQ(log_.lines(Level::Error, "Error saving to ").size(), 1u);
}

TEST_F(FileReplaceTest, HistoryIsWrittenDurablyAndReportsFailure) {
    FlakyReplace flaky;
    HistoryEntry entry;
    entry.direction = "upload";
    entry.name = "Photos";
    entry.status = "completed";
    {
        ScopedReplaceFile recording(std::ref(flaky));
        EXPECT_TRUE(add_history(entry));
        EXPECT_TRUE(clear_history("upload"));
        EXPECT_TRUE(save_json(data_file("other.json"), Json::object()));
    }
    // Adding to and clearing the history ask for a durable write, while a plain save_json uses the
    // normal mode. Three entries also mean one try for each call.
    EXPECT_EQ(flaky.modes,
              (std::vector{WriteMode::durable, WriteMode::durable, WriteMode::normal}));

    FlakyReplace failing(-1, NO_SPACE);
    ScopedReplaceFile recording(std::ref(failing));
    EXPECT_FALSE(add_history(entry));
    EXPECT_FALSE(clear_history(nullptr));
}

TEST_F(FileReplaceTest, DurableReplaceWorksOnThisPlatform) {
    const fs::path path = data_file("store.json");
    write_file(path, "old");
    // Called without a replace step or predicate, so the defaults for the running platform are
    // used.
    EXPECT_EQ(write_file_replacing(path, "new", WriteMode::durable), std::nullopt);
    EXPECT_EQ(read_file(path), "new");
    // The temporary neighbour must have been moved onto the target, not copied and left behind.
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
}

// The function takes a bare number, so the Windows codes can be checked on other platforms too,
// without the store fixture.
TEST(SharingErrorCodes, WindowsCodesForAFileHeldOpen) {
    EXPECT_TRUE(is_sharing_error_code(5));    // ERROR_ACCESS_DENIED
    EXPECT_TRUE(is_sharing_error_code(32));   // ERROR_SHARING_VIOLATION
    EXPECT_TRUE(is_sharing_error_code(33));   // ERROR_LOCK_VIOLATION
    EXPECT_FALSE(is_sharing_error_code(2));   // ERROR_FILE_NOT_FOUND
    EXPECT_FALSE(is_sharing_error_code(112)); // ERROR_DISK_FULL
}

}  // namespace
}  // namespace carrowen::core::store_test
