/*
 * Checks the ids given to transfers and the log lines that carry them. The id tests look at the
 * format, the local time and the random tail. The fixture joins a log to a context through a
 * shared pointer, so an id set on the context after the log was built shows up in the lines that
 * follow. Most of those lines are read back from a capture on the logger, and one is read from the
 * log file itself.
 */
#include "core/transfer/transfer_log.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <set>
#include <stdexcept>

#include "base/clock.h"
#include "platform_paths/platform_paths.h"
#include "core/transfer/transfer_id.h"
#include "tests/core/transfer/capture_handler.h"
#include "tests/support/temp_home.h"
#include "base/local_time.h"

namespace carrowen::core {
namespace {

using app_logger::Level;

TEST(TransferId, HasPrefixLocalTimeOfDayAndFourHexDigits) {
    const double at = 1700000000.0 + 12345.0;
    clock::set_manual_time(at);
    const std::string id = new_transfer_id("D");
    // Cleared before the first assertion, because a failing ASSERT returns at once and would leave
    // the manual time set for later tests.
    clock::clear_manual_time();

    std::smatch match;
    ASSERT_TRUE(std::regex_match(id, match, std::regex("D-(\\d{6})-[0-9a-f]{4}"))) << id;
    const auto seconds = static_cast<std::time_t>(at);
    // The expected digits go through the same local time conversion, so the test holds in any time
    // zone.
    const std::tm local = local_time(seconds);
    char expected[8];
    std::strftime(expected, sizeof expected, "%H%M%S", &local);
    EXPECT_EQ(match[1].str(), expected);
}

TEST(TransferId, RandomPartVaries) {
    std::set<std::string> tails;
    // "U-", six digits and a dash make nine characters, which leaves the four hex digits.
    for (int i = 0; i < 32; ++i) tails.insert(new_transfer_id("U").substr(9));
    // Asks only for more than one value: 32 random draws from 65536 may well repeat one now and
    // then.
    EXPECT_GT(tails.size(), 1u);
}

class TransferLogTest : public ::testing::Test {
protected:
    // Members are initialised in the order declared, and the capture and the log both need the
    // ones above them.
    app_logger::Logger& area = app_logger::get_logger("upload");
    testing::ScopedCapture capture{area};
    std::shared_ptr<LogContext> context = std::make_shared<LogContext>();
    TransferLog log{area, context};
};

TEST_F(TransferLogTest, PrefixFollowsTheContext) {
    struct Case {
        std::optional<std::string> id;
        const char* expected;
    };
    // The order matters, since all cases share one context: the case without an id must run before
    // any id is set.
    const std::vector<Case> cases = {
        {std::nullopt, "hello"},
        {"", "hello"},
        {"U-091533-7c0e", "[U-091533-7c0e] hello"},
    };
    for (const auto& c : cases) {
        if (c.id) context->set_transfer_id(*c.id);
        EXPECT_EQ(log.process("hello"), c.expected);
    }
}

TEST_F(TransferLogTest, EveryLevelIsForwardedWithThePrefix) {
    context->set_transfer_id("U-101010-abcd");
    area.set_level(Level::Debug);
    log.debug("d");
    log.info("i");
    log.warning("w");
    log.error("e");
    try {
        throw std::runtime_error("boom");
    } catch (const std::exception&) {
        // Called inside the handler, while the exception is still the current one; this is the
        // only line expected to carry an error.
        log.exception("x");
    }
    const auto lines = capture->lines();
    // Stops here on a wrong count, so the loop below can't index past the end.
    ASSERT_EQ(lines.size(), 5u);
    const std::vector<std::pair<Level, std::string>> expected = {
        {Level::Debug, "[U-101010-abcd] d"},  {Level::Info, "[U-101010-abcd] i"},
        {Level::Warning, "[U-101010-abcd] w"}, {Level::Error, "[U-101010-abcd] e"},
        {Level::Error, "[U-101010-abcd] x"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(lines[i].level, expected[i].first) << i;
        EXPECT_EQ(lines[i].message, expected[i].second) << i;
        EXPECT_EQ(lines[i].has_error, i == 4) << i;
    }
}

TEST_F(TransferLogTest, LinesAfterATransferKeepTheLastId) {
    context->set_transfer_id("D-000001-0001");
    context->set_transfer_id("D-000002-0002");
    log.info("done");
    const auto lines = capture->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "[D-000002-0002] done");
}

TEST_F(TransferLogTest, LineReachesTheLogFile) {
    context->set_transfer_id("U-121212-beef");
    log.warning("written to file");
    // Read straight after the call, so the line must have reached the file by the time warning
    // returns.
    const std::string text = carrowen::testing::read_file(platform_paths::get_log_file_path());
    EXPECT_NE(text.find("Carrowen.upload: [U-121212-beef] written to file"), std::string::npos) << text;
}

}  // namespace
}  // namespace carrowen::core
