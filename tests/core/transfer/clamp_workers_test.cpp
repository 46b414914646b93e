/*
 * Checks that a JSON value of any kind becomes a worker count from 1 to an upper bound, with a
 * fallback for values that can't be read as a number.
 */
#include "core/transfer/clamp_workers.h"

#include <gtest/gtest.h>

#include <vector>

namespace carrowen::core {
namespace {

using nlohmann::json;

TEST(ClampWorkers, ConvertsAndBounds) {
    struct Case {
        json value;
        int fallback;
        int upper;
        int expected;
    };
    // Numbers lose their fraction, so 2.7 gives 2, but text must be a whole integer apart from
    // outer blanks, so "4.5" gives the fallback 3. Integers too large for a signed type must end
    // at the upper bound instead of wrapping to a negative and giving 1. False counts as 0 and is
    // raised to 1.
    const std::vector<Case> cases = {
        {nullptr, 3, 8, 3},
        {nullptr, 4, 8, 4},
        {5, 3, 8, 5},
        {12, 3, 8, 8},
        {0, 3, 8, 1},
        {-2, 3, 8, 1},
        {18446744073709551615ULL, 3, 8, 8},
        {2.7, 3, 8, 2},
        {3.9, 3, 8, 3},
        {-0.5, 3, 8, 1},
        {"12", 3, 8, 8},
        {" 5 ", 3, 8, 5},
        {"\t6\n", 3, 8, 6},
        {"+7", 3, 8, 7},
        {"-3", 4, 8, 1},
        {"99999999999999999999999", 3, 8, 8},
        {"4.5", 3, 8, 3},
        {"four", 3, 8, 3},
        {"", 3, 8, 3},
        {" ", 3, 8, 3},
        {"+", 3, 8, 3},
        {"5 5", 3, 8, 3},
        {"0x5", 3, 8, 3},
        {true, 3, 8, 1},
        {false, 3, 8, 1},
        {json::object({{"n", 5}}), 3, 8, 3},
        {json::array({5}), 4, 8, 4},
        {5, 3, 4, 4},
        // The fallback passes through the same bound.
        {nullptr, 20, 8, 8},
        {nullptr, 0, 8, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clamp_workers(c.value, c.fallback, c.upper), c.expected)
            << c.value.dump() << " default " << c.fallback << " upper " << c.upper;
    }
}

TEST(ClampWorkers, NonFiniteNumbersGiveTheDefault) {
    EXPECT_EQ(clamp_workers(json(std::numeric_limits<double>::quiet_NaN()), 3), 3);
    // Infinity is not treated as a very large number: it gives the fallback 3, not the bound 8.
    EXPECT_EQ(clamp_workers(json(std::numeric_limits<double>::infinity()), 3), 3);
}

TEST(ClampWorkers, UpperDefaultsToEight) { EXPECT_EQ(clamp_workers(100, 3), 8); }

}  // namespace
}  // namespace carrowen::core
