#pragma once
// What a local file looked like when its bytes were read. A file that no longer looks the
// same was changed meanwhile: what Drive got is not the file, however well its checksum
// matches the bytes that were sent.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace carrowen::upload {

struct LocalStamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;

    bool operator==(const LocalStamp&) const = default;
};

// Null when the file cannot be looked at (it is gone).
std::optional<LocalStamp> stamp_of(const std::filesystem::path& path);

}  // namespace carrowen::upload
