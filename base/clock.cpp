#include "base/clock.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace carrowen::clock {
namespace {

// Real time is mapped onto clock time as clock = anchor_clock + (real - anchor_real) * scale.
struct State {
    std::mutex lock;
    double scale = 1.0;
    double anchor_real = 0.0;
    double anchor_clock = 0.0;
    bool manual = false;
    double manual_now = 0.0;
};

State& state() {
    static State s;
    return s;
}

double real_now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double clock_now_locked(const State& s) {
    if (s.manual) return s.manual_now;
    if (s.scale == 1.0) return real_now();
    return s.anchor_clock + (real_now() - s.anchor_real) * s.scale;
}

constexpr double SLICE_SECONDS = 0.05;  // real time between cancellation checks

}  // namespace

double now() {
    State& s = state();
    std::lock_guard guard(s.lock);
    return clock_now_locked(s);
}

bool sleep_for(double seconds, const std::function<bool()>& cancelled) {
    State& s = state();
    double scale = 1.0;
    {
        std::lock_guard guard(s.lock);
        if (s.manual) {
            s.manual_now += std::max(0.0, seconds);
            return !(cancelled && cancelled());
        }
        scale = s.scale;
    }
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(std::max(0.0, seconds) / scale));
    for (;;) {
        if (cancelled && cancelled()) return false;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            left, std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(SLICE_SECONDS))));
    }
}

void set_time_scale(double scale) {
    State& s = state();
    std::lock_guard guard(s.lock);
    const double current = clock_now_locked(s);
    s.scale = std::max(1.0, scale);
    s.anchor_real = real_now();
    s.anchor_clock = current;
}

double time_scale() {
    State& s = state();
    std::lock_guard guard(s.lock);
    return s.scale;
}

void set_manual_time(double seconds) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.manual = true;
    s.manual_now = seconds;
}

void advance_manual_time(double seconds) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.manual_now += seconds;
}

void clear_manual_time() {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.manual = false;
    s.anchor_real = real_now();
    s.anchor_clock = s.anchor_real;
}

}  // namespace carrowen::clock
