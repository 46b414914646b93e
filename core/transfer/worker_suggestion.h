#pragma once
// Whether a job sent one file at a time would gain from several at once. Every file costs
// at least one round trip to Drive before its bytes flow; for many small files those
// round trips, not the line, set the pace, and files in parallel overlap them. Big files
// fill the line alone, so they are never the reason.

#include <cstddef>
#include <cstdint>

namespace carrowen::core {

inline constexpr std::size_t SUGGEST_MIN_FILES = 200;                   // more than this many
inline constexpr std::int64_t SUGGEST_MAX_AVERAGE_BYTES = 4LL << 20;  // averaging under 4 MiB
inline constexpr int SUGGESTED_WORKERS = 4;

// SUGGESTED_WORKERS for a job of one worker holding more than SUGGEST_MIN_FILES files that
// average under SUGGEST_MAX_AVERAGE_BYTES; 0 (no suggestion) otherwise, also for a job
// that already sends several at a time. Any input is accepted (negative bytes count as 0).
int suggested_workers(std::size_t files, std::int64_t total_bytes, int workers);

}  // namespace carrowen::core
