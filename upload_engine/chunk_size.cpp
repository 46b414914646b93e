/*
 * Picks a chunk size from the settings or, failing those, from size thresholds tried from large to
 * small, so the first match is the right one.
 */
#include "upload_engine/chunk_size.h"

#include <algorithm>

namespace carrowen::upload {

std::int64_t chunk_size_for(std::int64_t file_size, const UploadSettings& settings) {
    if (!settings.chunking_enabled) return std::max<std::int64_t>(file_size, 1);
    if (settings.chunk_size_override > 0) return settings.chunk_size_override;
    if (file_size > LARGE_FILE_THRESHOLD) return CHUNK_SIZE_10GB;
    if (file_size > MEDIUM_FILE_THRESHOLD) return CHUNK_SIZE_4GB;
    if (file_size > SMALL_FILE_THRESHOLD) return CHUNK_SIZE_2GB;
    return CHUNK_SIZE_MB;
}

std::int64_t chunk_count(std::int64_t file_size, std::int64_t chunk_size) {
    if (file_size <= 0 || chunk_size <= 0) return 0;
    // Adding chunk_size - 1 rounds up: 10 bytes in chunks of 4 give 13 / 4 = 3.
    return (file_size + chunk_size - 1) / chunk_size;
}

}  // namespace carrowen::upload
