/*
 * Checks what run_logged writes for a call from the page: one line for its outcome, and a warning
 * when it was slow. Each test passes an operation that moves a manual clock forward, so durations
 * are exact and nothing really waits. The captured lines of the api logger are then compared by
 * level and text.
 */
#include "app/bridge/call_logging.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/clock.h"
#include "tests/app/app_test_support.h"

namespace carrowen::app::test {
namespace {

// Manual time: an operation "takes" exactly the seconds it advances.
class CallLoggingTest : public ::testing::Test {
protected:
    CallLoggingTest() { clock::set_manual_time(1000.0); }
    // Restores the real clock even when a test stops early, so the frozen time does not leak into
    // other tests.
    ~CallLoggingTest() override { clock::clear_manual_time(); }

    // Captures by value because the returned function runs after this call has ended. Without a
    // result it returns JSON null.
    static std::function<Json()> taking(double seconds, Json result = nullptr) {
        return [seconds, result] {
            clock::advance_manual_time(seconds);
            return result;
        };
    }

    LogCapture log_;
};

// Arguments appear by shape only: the 12 characters of "/secret/path" become text[12], so the path
// itself stays out of the log. For the result, the key names and the success value are shown. A
// quarter of a second is printed as 250 ms.
TEST_F(CallLoggingTest, SuccessIsOneDebugLineWithShapes) {
    const Json result = run_logged("get_settings", Json::array({"/secret/path"}),
                                   taking(0.25, Json{{"success", true}}));
    EXPECT_EQ(result, (Json{{"success", true}}));
    const auto lines = log_.api_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, Level::Debug);
    EXPECT_EQ(lines[0].message,
              "get_settings(args[1] of text[12]) -> record(keys=[success], success=true) [250 ms]");
}

// The exception must reach the caller unchanged in type as well as being logged. Failures give the
// time in seconds with two decimals, so 1.5 becomes 1.50s.
TEST_F(CallLoggingTest, FailureIsLoggedWithTraceAndPassedOn) {
    EXPECT_THROW(run_logged("drive_list", Json::array(),
                            [] () -> Json {
                                clock::advance_manual_time(1.5);
                                throw std::runtime_error("boom");
                            }),
                 std::runtime_error);
    const auto lines = log_.api_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, Level::Error);
    EXPECT_EQ(lines[0].message, "drive_list(args[0]) raised after 1.50s");
    EXPECT_TRUE(lines[0].has_error);
}

TEST_F(CallLoggingTest, QuietCallsLogOnlyTheirFailures) {
    // Walks the real list, so a name added to it is covered without changing this test.
    for (const auto name : QUIET_API_CALLS) {
        run_logged(name, Json::array(), taking(0.01, 1));
    }
    EXPECT_TRUE(log_.api_lines().empty());

    EXPECT_THROW(run_logged("get_transfer_status", Json::array(),
                            []() -> Json { throw std::runtime_error("x"); }),
                 std::runtime_error);
    const auto lines = log_.api_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, Level::Error);
}

// One call with its duration, and whether a warning is expected.
struct SlowCase {
    const char* name;
    double seconds;
    bool slow_line;
};

class SlowCalls : public CallLoggingTest, public ::testing::WithParamInterface<SlowCase> {};

TEST_P(SlowCalls, ReportOnlyNonInteractiveCallsOverFiveSeconds) {
    run_logged(GetParam().name, Json::array(), taking(GetParam().seconds));
    // Filtering by level keeps the call's ordinary debug line out of the count.
    const auto warnings = log_.messages("api", Level::Warning);
    if (GetParam().slow_line) {
        ASSERT_EQ(warnings.size(), 1u);
        char expected[128];
        std::snprintf(expected, sizeof expected, "Slow call: %s took %.1fs", GetParam().name,
                      GetParam().seconds);
        EXPECT_EQ(warnings[0], expected);
    } else {
        EXPECT_TRUE(warnings.empty());
    }
}

// The limit itself is not slow: 5.0 s gives no warning, 6.0 s gives "took 6.0s". The last four
// calls count as interactive, so even 90 s passes without one.
INSTANTIATE_TEST_SUITE_P(
    Durations, SlowCalls,
    ::testing::Values(SlowCase{"drive_list", 6.0, true},
                      SlowCase{"drive_list", 5.0, false},  // strictly more than 5 s
                      SlowCase{"get_free_space", 6.5, true},  // quiet, but still slow
                      SlowCase{"authenticate", 90.0, false},
                      SlowCase{"close_window", 30.0, false},
                      SlowCase{"browse_local_files", 30.0, false},
                      SlowCase{"browse_local_folder", 30.0, false}));

// Nine seconds is over the limit, but a failed call already reports its duration in the error
// line, so no second line is expected.
TEST_F(CallLoggingTest, SlowFailureHasNoSlowLine) {
    EXPECT_THROW(run_logged("drive_list", Json::array(),
                            []() -> Json {
                                clock::advance_manual_time(9);
                                throw std::runtime_error("x");
                            }),
                 std::runtime_error);
    EXPECT_TRUE(log_.messages("api", Level::Warning).empty());
}

}  // namespace
}  // namespace carrowen::app::test
