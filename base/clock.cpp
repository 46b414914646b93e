#include "base/clock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>

#if defined(__linux__) || defined(__APPLE__)
#include <time.h>
#elif defined(_WIN32)
#include <windows.h>
#include <realtimeapiset.h>
#endif

namespace carrowen::clock {
namespace {

using Steady = std::chrono::steady_clock;

// Real time is mapped onto clock time as clock = anchor_clock + (real - anchor_real) * scale.
struct State {
    std::mutex lock;
    // Woken on every change of time, mode, scale or sleepers; `generation` tells a
    // waiter that something changed (a plain notify would be lost in a predicate wait).
    std::condition_variable_any changed;
    std::uint64_t generation = 0;
    double scale = 1.0;
    double anchor_real = 0.0;
    double anchor_clock = 0.0;
    bool manual = false;
    double manual_now = 0.0;
    std::multiset<double> sleepers;  // deadlines of threads asleep under manual time
    int busy_holds = 0;              // ManualTimeHolds of threads not asleep
};

State& state() {
    static State s;
    return s;
}

thread_local int t_holds = 0;

#ifdef _WIN32
using InterruptTimeCall = VOID(WINAPI*)(PULONGLONG);

// Looked up rather than imported: systems before Windows 10 and Wine lack the call, and an
// import of it would stop the program at its start (or at its first use under Wine). Those
// fall back to the unbiased interrupt time, which leaves time asleep out.
InterruptTimeCall interrupt_time_precise() {
    static const InterruptTimeCall call = [] {
        const HMODULE kernel = GetModuleHandleW(L"kernelbase.dll");
        return kernel ? reinterpret_cast<InterruptTimeCall>(
                            reinterpret_cast<void*>(GetProcAddress(kernel, "QueryInterruptTimePrecise")))
                      : nullptr;
    }();
    return call;
}
#endif

// Seconds on a monotonic clock that keeps counting while the computer sleeps, so that a
// limit wait or a Retry-After ends on time after a night asleep: CLOCK_BOOTTIME on Linux,
// CLOCK_MONOTONIC on macOS (which, unlike CLOCK_UPTIME_RAW, counts sleep), and on Windows
// the biased interrupt time (its unbiased twin and the performance counter behind
// std::chrono::steady_clock leave time asleep out), in units of 100 ns.
double awake_and_asleep_seconds() {
#if defined(__linux__)
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
#elif defined(__APPLE__)
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
#elif defined(_WIN32)
    ULONGLONG ticks = 0;
    if (const auto precise = interrupt_time_precise()) precise(&ticks);
    else QueryUnbiasedInterruptTime(&ticks);
    return static_cast<double>(ticks) / 1e7;
#else
    return std::chrono::duration<double>(Steady::now().time_since_epoch()).count();
#endif
}

// The wall clock is read once; a monotonic clock carries it forward, so changing the
// computer's time moves neither now() nor any deadline.
double real_now() {
    static const double epoch_at_start =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    static const double monotonic_at_start = awake_and_asleep_seconds();
    return epoch_at_start + (awake_and_asleep_seconds() - monotonic_at_start);
}

// The condition variables time out on a clock that may stop while the computer sleeps; a
// waiter looks again at least this often, so that time asleep counts toward its deadline.
constexpr double LONGEST_REAL_SLICE = 1.0;

double clock_now_locked(const State& s) {
    if (s.manual) return s.manual_now;
    return s.anchor_clock + (real_now() - s.anchor_real) * s.scale;
}

void changed_locked(State& s) {
    ++s.generation;
    s.changed.notify_all();
}

// Manual time moves only when every sleeper waits: none is due and still on its way out,
// and no thread holding a ManualTimeHold is awake.
void try_advance_locked(State& s) {
    if (!s.manual || s.busy_holds > 0 || s.sleepers.empty()) return;
    const double earliest = *s.sleepers.begin();
    if (earliest <= s.manual_now) return;
    s.manual_now = earliest;
    changed_locked(s);
}

// A sleeper's place among the manual-time sleepers; every member runs under the lock.
class ManualSleeper {
public:
    explicit ManualSleeper(State& s) : s_(s), holds_(t_holds) {}
    void enter(double deadline) {
        if (in_) return;
        where_ = s_.sleepers.insert(deadline);
        in_ = true;
        s_.busy_holds -= holds_;
        changed_locked(s_);
        try_advance_locked(s_);
    }
    void leave() {
        if (!in_) return;
        s_.sleepers.erase(where_);
        in_ = false;
        s_.busy_holds += holds_;
        changed_locked(s_);
        try_advance_locked(s_);
    }

private:
    State& s_;
    int holds_;
    bool in_ = false;
    std::multiset<double>::iterator where_;
};

Steady::duration real_duration(double seconds) {
    return std::chrono::duration_cast<Steady::duration>(
        std::chrono::duration<double>(std::max(0.0, seconds)));
}

constexpr double POLL_SECONDS = 0.05;  // real time between asks of a `cancelled` predicate

bool wait_clock(double deadline, const std::stop_token& stop, const std::function<bool()>& cancelled) {
    State& s = state();
    std::unique_lock guard(s.lock);
    ManualSleeper sleeper(s);
    for (;;) {
        if (stop.stop_requested()) {
            sleeper.leave();
            return false;
        }
        if (cancelled) {
            guard.unlock();  // the predicate may read the clock
            const bool stop_now = cancelled();
            guard.lock();
            if (stop_now) {
                sleeper.leave();
                return false;
            }
        }
        const std::uint64_t seen = s.generation;
        auto changed = [&] { return s.generation != seen; };
        if (s.manual) {
            if (s.manual_now >= deadline) {
                sleeper.leave();
                return true;
            }
            sleeper.enter(deadline);
            if (s.manual_now >= deadline) continue;
            if (cancelled) {
                s.changed.wait_for(guard, stop, real_duration(POLL_SECONDS), changed);
            } else {
                s.changed.wait(guard, stop, changed);
            }
            continue;
        }
        sleeper.leave();  // manual time ended while this thread slept
        const double now = clock_now_locked(s);
        if (now >= deadline) return true;
        double real_left = std::min((deadline - now) / s.scale, LONGEST_REAL_SLICE);
        if (cancelled) real_left = std::min(real_left, POLL_SECONDS);
        s.changed.wait_for(guard, stop, real_duration(real_left), changed);
    }
}

}  // namespace

double now() {
    State& s = state();
    std::lock_guard guard(s.lock);
    return clock_now_locked(s);
}

bool sleep_until(double deadline, std::stop_token stop) { return wait_clock(deadline, stop, {}); }

bool sleep_for(double seconds, std::stop_token stop) {
    return wait_clock(now() + std::max(0.0, seconds), stop, {});
}

bool sleep_for(double seconds, const std::function<bool()>& cancelled) {
    return wait_clock(now() + std::max(0.0, seconds), {}, cancelled);
}

bool wait_real(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
               double real_seconds, std::stop_token stop, const std::function<bool()>& ready) {
    if (real_seconds < 0) return cv.wait(lock, stop, ready);
    return cv.wait_for(lock, stop, real_duration(real_seconds), ready);
}

void set_time_scale(double scale) {
    State& s = state();
    std::lock_guard guard(s.lock);
    const double current = clock_now_locked(s);
    s.scale = std::max(1.0, scale);
    s.anchor_real = real_now();
    s.anchor_clock = current;
    changed_locked(s);
}

double time_scale() {
    State& s = state();
    std::lock_guard guard(s.lock);
    return s.scale;
}

void jump_time(double seconds) {
    State& s = state();
    std::lock_guard guard(s.lock);
    if (s.manual) {
        s.manual_now += std::max(0.0, seconds);
    } else {
        s.anchor_clock = clock_now_locked(s) + std::max(0.0, seconds);
        s.anchor_real = real_now();
    }
    changed_locked(s);
}

void set_manual_time(double seconds) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.manual = true;
    s.manual_now = seconds;
    changed_locked(s);
}

void advance_manual_time(double seconds) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.manual_now += std::max(0.0, seconds);
    changed_locked(s);
}

void clear_manual_time() {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.manual = false;
    s.anchor_real = real_now();
    s.anchor_clock = s.anchor_real;
    changed_locked(s);
}

std::size_t manual_sleepers() {
    State& s = state();
    std::lock_guard guard(s.lock);
    return s.sleepers.size();
}

bool wait_for_manual_sleepers(std::size_t count, double real_seconds) {
    State& s = state();
    std::unique_lock guard(s.lock);
    return s.changed.wait_for(guard, real_duration(real_seconds),
                              [&] { return s.sleepers.size() >= count; });
}

ManualTimeHold::ManualTimeHold() {
    State& s = state();
    std::lock_guard guard(s.lock);
    ++t_holds;
    ++s.busy_holds;
}

ManualTimeHold::~ManualTimeHold() {
    State& s = state();
    std::lock_guard guard(s.lock);
    --t_holds;
    --s.busy_holds;
    try_advance_locked(s);
}

}  // namespace carrowen::clock
