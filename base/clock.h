#pragma once
// The program's one source of time. Everything that sleeps or reads the time for
// transfer logic goes through here, so tests (and development builds) can run time
// faster: with a time scale of 100 a 15-second wait takes 150 ms and now() moves
// 100 seconds per real second.

#include <functional>

namespace carrowen::clock {

// Seconds since the Unix epoch, with fractions, on the (possibly scaled) clock.
double now();

// Sleeps `seconds` of clock time in short slices, returning early when `cancelled`
// answers true. Returns true when the full time passed, false when cancelled.
bool sleep_for(double seconds, const std::function<bool()>& cancelled = {});

// Every wait is divided by `scale` (>= 1) and now() runs `scale` times faster from
// the moment of the call on. 1 restores real time.
void set_time_scale(double scale);
double time_scale();

// Test control: freezes now() at `seconds`; sleeps then advance the frozen time
// instantly instead of waiting. Leaving manual mode resumes the running clock.
void set_manual_time(double seconds);
void advance_manual_time(double seconds);
void clear_manual_time();

}  // namespace carrowen::clock
