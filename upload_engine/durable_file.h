#pragma once
// Replacing a small file so that a crash or a power cut at any instant leaves either the
// old or the new content: temporary file, flushed to disk, renamed over, folder flushed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace carrowen::upload {

// The error text, or nothing when `path` now holds `text`. The old file stays whole on failure.
std::optional<std::string> replace_file_durably(const std::filesystem::path& path, std::string_view text);

}  // namespace carrowen::upload
