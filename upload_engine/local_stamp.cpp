/*
 * Reads a file's size and last write time with the non-throwing filesystem calls; if either fails
 * the result is null, never a half-filled stamp.
 */
#include "upload_engine/local_stamp.h"

namespace carrowen::upload {

std::optional<LocalStamp> stamp_of(const std::filesystem::path& path) {
    std::error_code error;
    LocalStamp stamp;
    stamp.size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    stamp.modified = std::filesystem::last_write_time(path, error);
    if (error) return std::nullopt;
    return stamp;
}

}  // namespace carrowen::upload
