#pragma once
// How much of a file one range request asks for: large, so that one request keeps its
// connection streaming for a long time.

#include <cstdint>

namespace carrowen::download {

inline constexpr std::int64_t STREAM_CHUNK = 1'048'576;
inline constexpr int MAX_RETRIES = 5;
inline constexpr int EXPORT_ATTEMPTS = 3;

std::int64_t range_size(std::int64_t file_size);

}  // namespace carrowen::download
