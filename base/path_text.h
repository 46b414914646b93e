#pragma once
// Paths as UTF-8 text for log lines and messages. path::string() converts to the ANSI
// code page on Windows and throws for names outside it (a profile folder in Cyrillic on
// a Western system), which would turn a log line into a crash.

#include <filesystem>
#include <string>

namespace carrowen {

std::string path_text(const std::filesystem::path& path);

}  // namespace carrowen
