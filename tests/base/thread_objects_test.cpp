/*
 * Checks objects kept per thread and per key: get makes one at the first call in a thread and
 * returns the same one later, they end with their thread, and forget ends one key's objects while
 * the threads go on. Counted is the probe: it keeps g_live in step with its lifetimes and appends
 * "label@thread" to a shared list under a lock. Threads must be joined before the counts are read,
 * because objects end on the way out of a thread. The list is static and outlives each test, so
 * SetUp empties it.
 */
#include "base/thread_objects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/named_thread.h"
#include "tests/support/count_down.h"

namespace carrowen::thread_objects {
namespace {

// Changed from many threads at once, hence atomic.
std::atomic<int> g_live{0};

// Counts itself and notes on which thread it ended.
struct Counted {
    explicit Counted(std::string label = {}) : label_(std::move(label)) { ++g_live; }
    ~Counted() {
        --g_live;
        std::lock_guard guard(ends_lock);
        ends.push_back(label_ + "@" + current_thread_name());
    }
    // A copy would lower g_live at its end without having raised it.
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

    static inline std::mutex ends_lock;
    static inline std::vector<std::string> ends;

private:
    std::string label_;
};

// Only the addresses of these serve as keys; their values play no part.
const char g_first = 0;
const char g_second = 0;
const char g_made_while_ending = 0;

// Makes another per-thread object as it ends, as a session that logs while it closes does.
struct MakesAnotherAsItEnds {
    // Calls get while the thread's objects are already being ended, under a key of its own.
    ~MakesAnotherAsItEnds() { get<Counted>(&g_made_while_ending, "late"); }
};

std::vector<std::string> take_ends() {
    std::lock_guard guard(Counted::ends_lock);
    // Takes the list and leaves it empty under one lock, so no end is lost or reported twice.
    return std::exchange(Counted::ends, {});
}

class ThreadObjects : public ::testing::Test {
protected:
    void SetUp() override {
        take_ends();
        // Leak checks compare with this count, so objects that were there before the test do not
        // matter.
        baseline_ = live_count();
    }
    std::size_t baseline_ = 0;
};

TEST_F(ThreadObjects, EachThreadHasItsOwnObjectMadeOnceAndSameEveryCall) {
    Counted* seen[2] = {};
    std::thread([&] {
        seen[0] = &get<Counted>(&g_first);
        EXPECT_EQ(&get<Counted>(&g_first), seen[0]);
        // Both are Counted, so it is the key and not the type that separates them.
        EXPECT_NE(static_cast<void*>(&get<Counted>(&g_second)), static_cast<void*>(seen[0]));
    }).join();
    std::thread([&] { seen[1] = &get<Counted>(&g_first); }).join();
    EXPECT_EQ(g_live, 0);
    // Two keys in the first thread and one in the second. The pointers are dead by now, and an
    // address may be reused, so the two threads' pointers are not compared.
    EXPECT_EQ(take_ends().size(), 3u);
}

// Threads come and go all day: whichever way a thread was started, what it made ends with
// it, on it, last made first.
TEST_F(ThreadObjects, ManyThreadsComeAndGoAndLeaveNothingBehind) {
    constexpr int ROUNDS = 20;
    constexpr int THREADS_PER_ROUND = 10;
    for (int round = 0; round < ROUNDS; ++round) {
        std::vector<std::jthread> named;
        std::vector<std::thread> plain;
        for (int i = 0; i < THREADS_PER_ROUND; ++i) {
            named.push_back(start_named_thread("worker-" + std::to_string(i), [](std::stop_token) {
                get<Counted>(&g_first, "first");
                get<Counted>(&g_second, "second");
            }));
            plain.emplace_back([] { get<Counted>(&g_first, "plain"); });
        }
        // Clearing the vector joins each jthread; both kinds must be finished before anything is
        // counted.
        named.clear();
        for (auto& thread : plain) thread.join();
        ASSERT_EQ(g_live, 0) << "round " << round;
        ASSERT_EQ(live_count(), baseline_) << "round " << round;
    }
    const auto ends = take_ends();
    // 20 rounds of 10 pairs give 600 ends: two from each named thread and one from each plain one.
    ASSERT_EQ(ends.size(), static_cast<std::size_t>(ROUNDS * THREADS_PER_ROUND * 3));
    // A named thread's objects end on that thread, while its name is still its own.
    int named_ends = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        if (ends[i].rfind("second@worker-", 0) == 0) {
            ++named_ends;
            // The next end on the same thread (names are unique within a round).
            const std::string thread = ends[i].substr(ends[i].find('@'));
            // Ends of different threads interleave, so the partner is searched for by thread name:
            // "second@worker-3" must be followed by "first@worker-3". Names return in later
            // rounds, but each round is joined before the next starts.
            std::size_t next = i + 1;
            while (next < ends.size() && ends[next].substr(ends[next].find('@')) != thread) ++next;
            ASSERT_LT(next, ends.size());
            EXPECT_EQ(ends[next], "first" + thread) << "the later object ends first";
        }
    }
    // Proves that the order check above really ran, 200 times, and was not passed over for lack of
    // matches.
    EXPECT_EQ(named_ends, ROUNDS * THREADS_PER_ROUND);
}

TEST_F(ThreadObjects, StepsRunOnTheEndingThreadAfterItsObjects) {
    // Static because the step is registered from the main thread, runs on others and is not taken
    // out here, so it may outlive this test's locals.
    static std::vector<std::string> order;
    static std::mutex order_lock;
    at_thread_end([] {
        std::lock_guard guard(order_lock);
        order.push_back("step: " + std::to_string(g_live.load()) + " live");
    });
    start_named_thread("stepper", [](std::stop_token) {
        get<Counted>(&g_first);
    }).join();
    std::lock_guard guard(order_lock);
    ASSERT_FALSE(order.empty());
    // The count is already 0 when the step runs, although the thread made an object: objects go
    // first, steps after.
    EXPECT_EQ(order.back(), "step: 0 live");
}

TEST_F(ThreadObjects, ForgetEndsAnOwnersObjectsInThreadsThatGoOn) {
    // Two gates fix the order: `made` holds the main thread until both workers own their objects,
    // and `forgotten` keeps the workers from asking again before forget is done.
    carrowen::testing::CountDown made(2);
    carrowen::testing::CountDown forgotten(1);
    std::vector<std::jthread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.push_back(start_named_thread("keeps-going", [&](std::stop_token) {
            get<Counted>(&g_first, "owned");
            get<Counted>(&g_second, "other");
            made.count_down();
            forgotten.wait();
            // A later call makes a fresh object for the key.
            get<Counted>(&g_first, "fresh");
        }));
    }
    made.wait();
    EXPECT_EQ(g_live, 4);
    forget(&g_first);
    // Two threads with two objects each make 4; forget takes the g_first object of both and leaves
    // the two under g_second.
    EXPECT_EQ(g_live, 2);
    // Only the label is checked, not the thread on which the object ended.
    for (const auto& end : take_ends()) EXPECT_EQ(end.rfind("owned@", 0), 0u) << end;
    forgotten.count_down();
    threads.clear();
    EXPECT_EQ(g_live, 0);
    EXPECT_EQ(live_count(), baseline_);
}

// Ending must go on until nothing new turns up, or the "late" object would stay behind. Both ways
// of starting a thread are tried.
TEST_F(ThreadObjects, AnObjectMadeWhileTheThreadEndsEndsToo) {
    start_named_thread("late-maker", [](std::stop_token) { get<MakesAnotherAsItEnds>(&g_second); }).join();
    std::thread([] { get<MakesAnotherAsItEnds>(&g_second); }).join();
    EXPECT_EQ(g_live, 0);
    EXPECT_EQ(live_count(), baseline_);
}

}  // namespace
}  // namespace carrowen::thread_objects
