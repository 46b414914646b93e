#pragma once
// Drive's modification times on downloaded files, so that a downloaded tree sorts and
// compares by date as the one on Drive does.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

namespace carrowen::download {

using DriveTime = std::chrono::sys_time<std::chrono::milliseconds>;

// An RFC 3339 time as Drive writes it ("2024-03-05T14:07:09.123Z", or with an offset
// "+02:00"); digits of the fraction past milliseconds are cut off. Null for anything else,
// including dates that do not exist.
std::optional<DriveTime> parse_drive_time(std::string_view text);

// Gives `file` the modification time `drive_time`. A time that cannot be read or set leaves
// the file as it is (the bytes are what counts); false then.
bool keep_drive_time(const std::filesystem::path& file, std::string_view drive_time);

}  // namespace carrowen::download
