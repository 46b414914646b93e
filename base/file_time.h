#pragma once
// A file's modification time to the millisecond. std::filesystem on Windows (libstdc++)
// reads and sets it through the C runtime's whole seconds, so these go to the system there.

#include <chrono>
#include <filesystem>
#include <optional>

namespace carrowen {

using FileTime = std::chrono::sys_time<std::chrono::milliseconds>;

// Null when the file cannot be read.
std::optional<FileTime> modified_time(const std::filesystem::path& path);

// False when the time could not be set; the file is left as it was then.
bool set_modified_time(const std::filesystem::path& path, FileTime when);

}  // namespace carrowen
