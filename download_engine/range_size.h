#pragma once
// How much of a file one range request asks for: large, so that one request keeps its
// connection streaming for a long time.

#include <cstdint>

#include "core/drive/retry_policy.h"

namespace carrowen::download {

inline constexpr std::int64_t STREAM_CHUNK = 1'048'576;
// Failed ranges in a row tried again, and tries of an export: the download's rules of the
// one retry policy.
inline constexpr int MAX_RETRIES = core::drive::RANGE_BACKOFF.retries;
inline constexpr int EXPORT_ATTEMPTS = core::drive::EXPORT_BACKOFF.retries + 1;

std::int64_t range_size(std::int64_t file_size);

}  // namespace carrowen::download
