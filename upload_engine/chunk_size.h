#pragma once
// How big the chunks of a file's upload are.

#include <cstdint>

#include "upload_engine/upload_settings.h"

namespace carrowen::upload {

inline constexpr std::int64_t CHUNK_SIZE_MB = 268'435'456;         // 256 MiB
inline constexpr std::int64_t CHUNK_SIZE_2GB = 536'870'912;        // 512 MiB
inline constexpr std::int64_t CHUNK_SIZE_4GB = 1'073'741'824;      // 1 GiB
inline constexpr std::int64_t CHUNK_SIZE_10GB = 10'737'418'240;    // 10 GiB
inline constexpr std::int64_t SMALL_FILE_THRESHOLD = 2'147'483'648;
inline constexpr std::int64_t MEDIUM_FILE_THRESHOLD = 4'294'967'296;
inline constexpr std::int64_t LARGE_FILE_THRESHOLD = 10'737'418'240;

// Bigger files go in bigger chunks (strict comparisons: exactly 2 GiB still uses 256 MiB);
// with chunking off the whole file goes in one request. Never below 1, so the chunk count
// of an empty file is 0, not a division by zero.
std::int64_t chunk_size_for(std::int64_t file_size, const UploadSettings& settings);

// Chunks of a file: size / chunk size, rounded up.
std::int64_t chunk_count(std::int64_t file_size, std::int64_t chunk_size);

}  // namespace carrowen::upload
