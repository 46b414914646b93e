/*
 * Suggests parallel workers from a job's file count and average file size.
 */
#include "core/transfer/worker_suggestion.h"

#include <algorithm>

namespace carrowen::core {

int suggested_workers(std::size_t files, std::int64_t total_bytes, int workers) {
    if (workers > 1 || files <= SUGGEST_MIN_FILES) return 0;
    // The early return also rules out dividing by zero files.
    const auto average = std::max<std::int64_t>(total_bytes, 0) / static_cast<std::int64_t>(files);
    return average < SUGGEST_MAX_AVERAGE_BYTES ? SUGGESTED_WORKERS : 0;
}

}  // namespace carrowen::core
