#pragma once
// Paths as UTF-8 text for log lines and messages. path::string() converts to the ANSI
// code page on Windows and throws for names outside it (a profile folder in Cyrillic on
// a Western system), which would turn a log line into a crash.

#include <filesystem>
#include <string>
#include <string_view>

namespace carrowen {

std::string path_text(const std::filesystem::path& path);

// The path that path_text gave `text` for.
std::filesystem::path path_from_text(std::string_view text);

}  // namespace carrowen
