#pragma once
// The program's one source of time. Everything that sleeps or reads the time for
// transfer logic goes through here, so tests (and development builds) can run time
// faster: with a time scale of 100 a 15-second wait takes 150 ms and now() moves
// 100 seconds per real second. Waits run on a monotonic base: setting the computer's
// clock neither stretches nor cuts them, and now() never goes backwards.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stop_token>

namespace carrowen::clock {

// Seconds since the Unix epoch, with fractions, on the (possibly scaled) clock. Read once
// from the wall clock at first use and carried forward by a monotonic clock.
double now();

// Sleeps until now() reaches `deadline`. Returns true when it did, false as soon as
// `stop` is requested (at once, not at the next slice).
bool sleep_until(double deadline, std::stop_token stop = {});
// Sleeps `seconds` of clock time; false as soon as `stop` is requested.
bool sleep_for(double seconds, std::stop_token stop);
// Sleeps `seconds` of clock time, asking `cancelled` every few milliseconds; returns
// true when the full time passed, false when cancelled. Prefer the stop_token form.
bool sleep_for(double seconds, const std::function<bool()>& cancelled = {});

// Waits on `cv` (with `lock` held, as for std::condition_variable_any) until `ready()`,
// until `stop` is requested or until `real_seconds` of real time passed (< 0: no limit).
// Real time on purpose: this bounds how long one part of the program waits for another
// (the page, the window), which neither the time scale nor manual time speeds up.
// Returns ready().
bool wait_real(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
               double real_seconds, std::stop_token stop, const std::function<bool()>& ready);

// Every wait is divided by `scale` (>= 1) and now() runs `scale` times faster from
// the moment of the call on. 1 restores real time.
void set_time_scale(double scale);
double time_scale();

// Test control: moves now() on by `seconds` at once, as a computer waking from sleep
// may see it; every sleeper whose deadline passed wakes. Works in every mode.
void jump_time(double seconds);

// Test control: freezes now() at `seconds`. Sleepers then do not wait in real time:
// once every sleeping thread waits (and no ManualTimeHold is taken), manual time jumps
// to the earliest deadline among them and wakes those due, one deadline at a time. So
// eight threads sleeping until one deadline move the time once, to that deadline.
// Leaving manual mode resumes the running clock from the real time.
void set_manual_time(double seconds);
// Moves manual time on by `seconds` and wakes the sleepers that are due.
void advance_manual_time(double seconds);
void clear_manual_time();
// Threads waiting in a sleep under manual time.
std::size_t manual_sleepers();
// Test control: waits up to `real_seconds` until at least `count` threads sleep under
// manual time (without being a sleeper itself). True when they do.
bool wait_for_manual_sleepers(std::size_t count, double real_seconds);

// Test control: while a hold lives, its thread counts as busy, so manual time does not
// jump by itself (advance_manual_time still moves it). The holding thread's own sleeps
// release it for their duration. Lets a test line up several sleepers before time moves,
// and lets a woken thread finish its step before the next deadline is reached.
class ManualTimeHold {
public:
    ManualTimeHold();
    ~ManualTimeHold();
    ManualTimeHold(const ManualTimeHold&) = delete;
    ManualTimeHold& operator=(const ManualTimeHold&) = delete;
};

}  // namespace carrowen::clock
