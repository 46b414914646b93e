#include "app_logger/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <thread>
#include <vector>

#include "app_logger/line_formatter.h"
#include "app_logger/rotating_file_handler.h"
#include "app_logger/scrubbing.h"
#include "base/errors.h"
#include "base/named_thread.h"
#include "platform_paths/platform_paths.h"
#include "tests/support/log_lines.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_env.h"

namespace carrowen::app_logger {
namespace {

using testing::LOG_LINE_BREAK;
using testing::log_lines;

// The log file as written, line breaks and all.
std::string log_text() { return testing::read_file(platform_paths::get_log_file_path()); }

TEST(Logger, FirstLineCreatesTheFileWithTheLineLayout) {
    auto& log = get_logger("api");
    const auto path = platform_paths::get_log_file_path();
    log.warning("hello");
    const std::string text = testing::read_file(path);
    EXPECT_NE(text.find(std::string(" WARNING [MainThread] Carrowen.api: hello") + LOG_LINE_BREAK), std::string::npos) << text;
}

struct LevelCase {
    Level level;
    const char* shown;  // the level as the line shows it, up to the thread
};

class LineLayout : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LineLayout, PadsTheLevelToSevenCharacters) {
    const std::string message = std::string("layout of ") + GetParam().shown;
    get_logger("ui").log(GetParam().level, message);
    const std::regex line(R"((^|\n)\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )" +
                          std::string(GetParam().shown) + R"(\[MainThread\] Carrowen\.ui: )" +
                          message + LOG_LINE_BREAK);
    EXPECT_TRUE(std::regex_search(log_text(), line)) << log_text();
}

INSTANTIATE_TEST_SUITE_P(Table, LineLayout,
                         ::testing::Values(LevelCase{Level::Debug, "DEBUG   "},
                                           LevelCase{Level::Info, "INFO    "},
                                           LevelCase{Level::Warning, "WARNING "},
                                           LevelCase{Level::Error, "ERROR   "},
                                           LevelCase{Level::Critical, "CRITICAL "}));

TEST(LineLayout, CutsTheMillisecondsInLocalTime) {
    carrowen::testing::set_env("TZ", "UTC0");
#ifdef _WIN32
    _tzset();
#else
    tzset();
#endif
    using namespace std::chrono;
    const auto time = sys_days{2024y / March / 5} + 13h + 4min + 5s + 999999us;
    EXPECT_EQ(format_timestamp(time), "2024-03-05 13:04:05.999");
    EXPECT_EQ(format_timestamp(sys_days{2024y / March / 5} + 7ms), "2024-03-05 00:00:00.007");
}

TEST(Logger, ShowsTheWritingThreadsName) {
    start_named_thread("upload-U-091533-7c0e", [](std::stop_token) {
        get_logger("upload").info("chunk sent");
    }).join();
    EXPECT_NE(log_text().find(log_lines("INFO    [upload-U-091533-7c0e] Carrowen.upload: chunk sent\n")),
              std::string::npos)
        << log_text();
}

TEST(Logger, EntriesFromManyThreadsStayWholeWhileValuesAreRegistered) {
    get_logger();
    constexpr int THREADS = 4, LINES = 200;
    {
        std::vector<std::jthread> writers;
        for (int t = 0; t < THREADS; ++t) {
            writers.push_back(start_named_thread("writer-" + std::to_string(t), [t](std::stop_token) {
                for (int i = 0; i < LINES; ++i) {
                    get_logger("upload").info("item item-" + std::to_string(t) + "-" +
                                              std::to_string(i) + " sent\nsecond line");
                }
            }));
        }
        for (int i = 0; i < THREADS * LINES; ++i) {
            sensitive({"item-" + std::to_string(i % THREADS) + "-" + std::to_string(i / THREADS)});
        }
    }
    const std::string text = log_text();
    const std::regex entry(R"(\d\d:\d\d\.\d{3} INFO    \[writer-\d\] Carrowen\.upload: item )"
                           R"((item-\d-\d+|name#[0-9a-f]{6}) sent)" +
                           log_lines("\nsecond line\n"));
    const auto count = std::distance(std::sregex_iterator(text.begin(), text.end(), entry),
                                     std::sregex_iterator());
    EXPECT_EQ(count, THREADS * LINES);
}

TEST(Logger, ScrubsEveryLineBeforeWritingIt) {
    sensitive({"Budget 2024.xlsx"});
    get_logger("auth").info(
        "Uploading Budget 2024.xlsx for ann@example.com, Authorization: Bearer ya29.secret");
    const std::string text = log_text();
    EXPECT_NE(text.find("Carrowen.auth: Uploading " + label_for("Budget 2024.xlsx") + " for " +
                        label_for("ann@example.com") + ", Authorization: Bearer [REDACTED]" + LOG_LINE_BREAK),
              std::string::npos)
        << text;
    for (const char* secret : {"Budget", "ann@", "ya29"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
}

TEST(Logger, WritesTheTraceOfTheHandledExceptionScrubbed) {
    try {
        throw Error("cannot read /Users/ann/Taxes 2023.pdf");
    } catch (...) {
        get_logger().exception("Upload failed");
    }
    const std::string text = log_text();
    EXPECT_NE(text.find(log_lines("ERROR   [MainThread] Carrowen: Upload failed\nTraceback (most recent "
                                  "call last):\n  File \"")),
              std::string::npos)
        << text;
    // Relative to the repository, so the trace is readable and names no build folder.
    EXPECT_NE(text.find("  File \"tests/app_logger/logger_test.cpp\", line "), std::string::npos)
        << text;
    EXPECT_NE(text.find(LOG_LINE_BREAK + ("Error: cannot read " + label_for("/Users/ann/Taxes 2023.pdf")) +
                        LOG_LINE_BREAK),
              std::string::npos)
        << text;
}

// Only the root's level is changed, and the drive logger obeys it. Debug is set again before the
// checks so that a failure does not leave the level raised.
TEST(Logger, AreaLoggersFollowTheRootLevel) {
    Logger& root = get_logger();
    root.set_level(Level::Info);
    get_logger("drive").debug("hidden detail");
    get_logger("drive").info("shown summary");
    root.set_level(Level::Debug);
    EXPECT_EQ(log_text().find("hidden detail"), std::string::npos);
    EXPECT_NE(log_text().find("Carrowen.drive: shown summary"), std::string::npos);
}

TEST(Logger, LibraryLoggersWriteWarningsToTheFileOnly) {
    get_logger();
    ::testing::internal::CaptureStderr();
    library_logger("libcurl").info("connected to ann@example.com");
    library_logger("libcurl").warning("retrying for ann@example.com");
    get_logger().warning("root warning");
    const std::string console = ::testing::internal::GetCapturedStderr();

    const std::string text = log_text();
    EXPECT_EQ(text.find("connected to"), std::string::npos);
    EXPECT_NE(text.find("WARNING [MainThread] libcurl: retrying for " +
                        label_for("ann@example.com") + LOG_LINE_BREAK),
              std::string::npos)
        << text;
    EXPECT_EQ(console.find("libcurl"), std::string::npos) << console;
    EXPECT_NE(console.find("Carrowen: root warning"), std::string::npos) << console;
}

TEST(CrashHooks, LogAnExceptionEscapingANamedThreadAndLetTheProgramGoOn) {
    get_logger();
    start_named_thread("download-D-1", [](std::stop_token) {
        throw Error("disk gone under /home/ann/Downloads");
    }).join();
    get_logger().info("still running");
    const std::string text = log_text();
    EXPECT_NE(text.find(log_lines("CRITICAL [download-D-1] Carrowen: Uncaught exception in thread "
                                  "download-D-1\nTraceback (most recent call last):\n")),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Error: disk gone under " + label_for("/home/ann/Downloads") + LOG_LINE_BREAK),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Carrowen: still running"), std::string::npos);
}

// The text holds `first` and somewhere after it `then`. A matcher rather than a regular
// expression: death tests on Windows know only simple ones, without groups.
MATCHER_P2(HoldsInOrder, first, then, "holds \"" + std::string(first) + "\" and later \"" + then + "\"") {
    const auto at = arg.find(first);
    return at != std::string::npos && arg.find(then, at) != std::string::npos;
}

[[noreturn]] void fail_with_runtime_error() { throw std::runtime_error("main thread broke"); }

// noexcept turns the escaping exception into std::terminate. Without it, the test framework could
// catch the exception first and the hook would not run.
void escape_main_thread() noexcept { fail_with_runtime_error(); }

TEST(CrashHooksDeathTest, LogAnExceptionEscapingTheMainThreadThenEndAsUsual) {
    get_logger();
    EXPECT_DEATH(escape_main_thread(), HoldsInOrder("CRITICAL [MainThread] Carrowen: Uncaught exception",
                                                    "terminate called after throwing"));
    EXPECT_NE(log_text().find(log_lines("CRITICAL [MainThread] Carrowen: Uncaught exception\nTraceback "
                                        "(most recent call last):\nruntime_error: main thread broke\n")),
              std::string::npos)
        << log_text();
}

}  // namespace
}  // namespace carrowen::app_logger
