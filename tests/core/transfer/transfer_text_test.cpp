/*
 * Pins the exact wording that the text helpers give for byte counts, file counts, durations,
 * speeds and remaining time. Each test walks a table of inputs and expected strings and streams
 * the input into the failure message, so a failing row can be found. The tables cluster around
 * unit limits, because a helper picks its unit or precision first and rounds afterwards. No state
 * is shared, so the tests can run in any order.
 */
#include "core/transfer/transfer_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace carrowen::core {
namespace {

// Doubles let the tables write fractional sizes; 1.25 * MIB is exactly 1310720, a true half for
// one-decimal rounding.
constexpr double KIB = 1024.0;
constexpr double MIB = 1048576.0;
constexpr double GIB = 1073741824.0;
constexpr double TIB = 1099511627776.0;

TEST(TransferText, FriendlySize) {
    // Bytes and KB show whole numbers, while larger units show one decimal below 100 and drop a
    // zero decimal: 1.25 MB becomes "1.2 MB", but 104805376 bytes is about 99.9502 MB and becomes
    // "100 MB".
    const std::vector<std::pair<std::optional<double>, std::string>> cases = {
        {std::nullopt, "0 B"},
        {0.0, "0 B"},
        {1.0, "1 B"},
        {512.0, "512 B"},
        {1023.0, "1023 B"},
        {1024.0, "1 KB"},
        // Exact halves go to the even neighbour.
        {1536.0, "2 KB"},
        {2560.0, "2 KB"},
        {3584.0, "4 KB"},
        // Rounding after the unit was chosen.
        {1048575.0, "1024 KB"},
        {104805376.0, "100 MB"},
        {MIB, "1 MB"},
        {45 * MIB, "45 MB"},
        {1.25 * MIB, "1.2 MB"},
        {1.75 * MIB, "1.8 MB"},
        {99.9 * MIB, "99.9 MB"},
        {100 * MIB, "100 MB"},
        {1023.5 * MIB, "1024 MB"},
        {1.5 * GIB, "1.5 GB"},
        {3.6 * GIB, "3.6 GB"},
        {146 * GIB, "146 GB"},
        {TIB, "1 TB"},
        {2000 * TIB, "2000 TB"},
    };
    for (const auto& [bytes, expected] : cases) {
        // The size may be absent, and dereferencing an empty optional is undefined, so the message
        // prints "null" for it.
        EXPECT_EQ(friendly_size(bytes), expected) << (bytes ? std::to_string(*bytes) : "null");
    }
}

TEST(TransferText, FilesText) {
    // The singular belongs to exactly 1, so -1 still reads "files". Grouping leaves the sign
    // alone: -1234 gives "-1,234".
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0 files"},          {1, "1 file"},           {2, "2 files"},
        {999, "999 files"},      {1000, "1,000 files"},   {1234, "1,234 files"},
        {123456, "123,456 files"}, {1234567, "1,234,567 files"}, {-1, "-1 files"},
        {-1234, "-1,234 files"},
    };
    for (const auto& [count, expected] : cases) EXPECT_EQ(files_text(count), expected) << count;
}

TEST(TransferText, FormatBytes) {
    // Two decimals start at KB, so 1536 gives "1.50 KB" here but "2 KB" from friendly_size. TB is
    // the largest unit, hence "2048.00 TB".
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "0 B"},
        {1023.0, "1023 B"},
        {1024.0, "1.00 KB"},
        {1536.0, "1.50 KB"},
        {1048575.0, "1024.00 KB"},
        {MIB, "1.00 MB"},
        {1.005 * MIB, "1.00 MB"},  // binary value lies just below the half
        {GIB - 1, "1024.00 MB"},
        {GIB, "1.00 GB"},
        {12.345 * GIB, "12.35 GB"},
        {TIB, "1.00 TB"},
        {2048 * TIB, "2048.00 TB"},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(format_bytes(bytes), expected) << bytes;
}

TEST(TransferText, FormatTime) {
    // Seconds are cut, not rounded: 59.99 stays 59. Minutes are rounded after the unit is chosen,
    // so 3599 / 60 = 59.98 shows as "60.0 minutes". Hours don't turn into days.
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "0 seconds"},       {1.0, "1 seconds"},         {59.99, "59 seconds"},
        {60.0, "1.0 minutes"},    {90.0, "1.5 minutes"},      {3599.0, "60.0 minutes"},
        {3600.0, "1.0 hours"},    {5400.0, "1.5 hours"},      {259200.0, "72.0 hours"},
        {-0.5, "0 seconds"},
    };
    for (const auto& [seconds, expected] : cases) EXPECT_EQ(format_time(seconds), expected) << seconds;
}

TEST(TransferText, FormatSpeedMbps) {
    // Rates are bytes per second: 1250 * 8 / 1000000 = 0.01. The unrounded value picks the
    // decimals, so 124999 (0.999992) gives "1.00 Mbps" and 125000 gives "1.0 Mbps".
    const std::vector<std::pair<double, std::string>> cases = {
        {-5.0, "0 Mbps"},
        {0.0, "0 Mbps"},
        {1.0, "< 0.01 Mbps"},
        {1249.0, "< 0.01 Mbps"},
        {1250.0, "0.01 Mbps"},
        {62500.0, "0.50 Mbps"},
        {124999.0, "1.00 Mbps"},
        {125000.0, "1.0 Mbps"},
        {1250000.0, "10.0 Mbps"},
        {12499999.0, "100.0 Mbps"},
        {12500000.0, "100 Mbps"},
        {1000000000.0, "8000 Mbps"},
    };
    for (const auto& [rate, expected] : cases) EXPECT_EQ(format_speed_mbps(rate), expected) << rate;
}

TEST(TransferText, MbpsText) {
    struct Case {
        double bytes, seconds;
        const char* expected;
    };
    // A zero or negative duration gives "-", so there is no division by it. Otherwise bytes /
    // seconds is worded as a speed: 2500000 / 2 = 1250000 bytes per second, or 10 Mbps.
    const std::vector<Case> cases = {
        {1000000.0, 0.0, "-"},
        {1000000.0, -1.0, "-"},
        {0.0, 5.0, "0 Mbps"},
        {2500000.0, 2.0, "10.0 Mbps"},
        {250000000.0, 2.0, "1000 Mbps"},
    };
    for (const auto& c : cases) EXPECT_EQ(mbps_text(c.bytes, c.seconds), c.expected) << c.bytes << " / " << c.seconds;
}

TEST(TransferText, EtaText) {
    struct Case {
        double remaining, rate;
        bool paused;
        const char* expected;
    };
    // The rows fix the precedence: paused wins over nothing remaining, which wins over an unusable
    // rate. Only then is remaining / rate worded as a time: 9000 / 100 = 90 seconds, or "1.5
    // minutes".
    const std::vector<Case> cases = {
        {0.0, 0.0, true, "Paused"},
        {1000.0, 100.0, true, "Paused"},
        {0.0, 0.0, false, "Finishing..."},
        {-5.0, 100.0, false, "Finishing..."},
        {1000.0, 0.0, false, "Calculating..."},
        {1000.0, -1.0, false, "Calculating..."},
        {1000.0, 100.0, false, "10 seconds"},
        {9000.0, 100.0, false, "1.5 minutes"},
        {540000.0, 100.0, false, "1.5 hours"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eta_text(c.remaining, c.rate, c.paused), c.expected) << c.remaining << " at " << c.rate;
    }
    // Without the third argument the transfer counts as not paused.
    EXPECT_EQ(eta_text(1000.0, 100.0), "10 seconds");
}

}  // namespace
}  // namespace carrowen::core
