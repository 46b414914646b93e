#pragma once
// Whole-file reading for the small files of this area (token, client record, logo).

#include <filesystem>
#include <optional>
#include <string>

namespace carrowen::core::auth {

// The file's bytes, or nullopt when it cannot be opened or read.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace carrowen::core::auth
