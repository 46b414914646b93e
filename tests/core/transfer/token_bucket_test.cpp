/*
 * Runs scripted steps against a token bucket and compares the waits it reports, with time passed
 * in as plain numbers so that nothing sleeps. The table test replays short sequences of asking,
 * taking and changing the rate, each on a fresh bucket. The second test lets pieces through as
 * soon as they are allowed and compares the total time with the configured rate.
 */
#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "core/transfer/token_bucket.h"

namespace carrowen::core {
namespace {

// One step on the bucket: ask how long `bytes` wait at `now`, let bytes pass, or change the rate.
struct Ask {
    double now;
    std::int64_t bytes;
    // Expected wait in seconds, counted from now.
    double wait;
};
struct Take {
    double now;
    std::int64_t bytes;
};
// The steps put the time first, but the bucket's methods take it last. All three values are
// doubles, so a swapped order would still compile.
struct Rate {
    double now;
    double rate;
    double burst;
};
using Step = std::variant<Ask, Take, Rate>;

struct BucketCase {
    // Shown in the trace when a step of this case fails.
    const char* name;
    // Bytes per second; 0 means no limit.
    double rate;
    double burst;
    std::vector<Step> steps;
};

TEST(TokenBucketTest, Table) {
    // The debt case: 500 bytes empty the bucket, so a 2000-byte piece waits 0.5 s for a full one.
    // Taking it leaves 500 - 2000 = -1500, and one more byte then waits 1501 / 1000 = 1.501 s. In
    // the faster-rate case, 100 bytes are earned before the change, so 500 bytes wait 400 / 2000 =
    // 0.2 s.
    const std::vector<BucketCase> cases = {
        {"no rate never waits", 0, 0, {Ask{0, 1 << 30, 0}, Take{0, 1 << 30}, Ask{0, 1 << 30, 0}}},
        {"full at first, then the rate", 1000, 500,
         {Ask{0, 500, 0}, Take{0, 500}, Ask{0, 100, 0.1}, Ask{0.05, 100, 0.05}, Ask{0.1, 100, 0}}},
        {"a piece above the burst waits for a full bucket and leaves a debt", 1000, 500,
         {Take{0, 500}, Ask{0, 2000, 0.5}, Ask{0.5, 2000, 0}, Take{0.5, 2000}, Ask{0.5, 1, 1.501},
          Ask{2.5, 500, 0}}},
        {"a quiet spell earns no more than the burst", 1000, 500,
         {Take{0, 500}, Ask{100, 500, 0}, Take{100, 500}, Ask{100, 500, 0.5}}},
        {"time going backwards earns nothing", 1000, 500,
         {Take{10, 500}, Ask{5, 100, 0.1}, Ask{10.1, 100, 0}}},
        {"a faster rate mid-job keeps what was earned", 1000, 500,
         {Take{0, 500}, Rate{0.1, 2000, 1000}, Ask{0.1, 500, 0.2}, Ask{0.3, 500, 0}}},
        {"a slower rate mid-job cuts the bucket to its burst", 1000, 1000,
         {Rate{0, 100, 200}, Ask{0, 200, 0}, Take{0, 200}, Ask{0, 100, 1.0}}},
        {"a limit after none starts full", 0, 0,
         {Take{0, 1 << 20}, Rate{1, 1000, 500}, Ask{1, 500, 0}, Take{1, 500}, Ask{1, 500, 0.5}}},
        {"lifting the limit mid-job frees at once", 1000, 500,
         {Take{0, 5000}, Ask{0, 100, 4.6}, Rate{0.5, 0, 0}, Ask{0.5, 1 << 20, 0}}},
    };
    for (const BucketCase& c : cases) {
        SCOPED_TRACE(c.name);
        TokenBucket bucket(c.rate, c.burst, 0);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& step = c.steps[i];
            if (const auto* ask = std::get_if<Ask>(&step)) EXPECT_NEAR(bucket.wait_for(ask->bytes, ask->now), ask->wait, 1e-9);
            else if (const auto* take = std::get_if<Take>(&step)) bucket.take(take->bytes, take->now);
            else if (const auto* rate = std::get_if<Rate>(&step)) bucket.set_rate(rate->rate, rate->burst, rate->now);
        }
    }
}

// Passing as soon as allowed, many takers in turn: the long-run rate is the limit, whatever
// the piece sizes, including pieces above the burst.
TEST(TokenBucketTest, TakersInTurnHoldTheAverage) {
    // Two sizes below the burst of 65536 and one above it.
    for (const std::int64_t piece : {std::int64_t{1000}, std::int64_t{16384}, std::int64_t{300000}}) {
        SCOPED_TRACE(piece);
        TokenBucket bucket(125000, 65536, 0);
        double now = 0;
        std::int64_t passed = 0;
        while (passed < 5000000) {
            // The wait moves the simulated clock forward, so it must come before the take.
            now += bucket.wait_for(piece, now);
            bucket.take(piece, now);
            passed += piece;
        }
        // The first burst is free; the rest at the rate, within one piece.
        const double expected = static_cast<double>(passed - 65536) / 125000;
        // With 300000-byte pieces, 17 pass and 16 of them wait 2.4 s, so the clock ends at 38.4 s
        // against an expected 40.28 s, inside the 2.4 s allowed.
        EXPECT_NEAR(now, expected, static_cast<double>(piece) / 125000 + 1e-6);
    }
}

}  // namespace
}  // namespace carrowen::core
