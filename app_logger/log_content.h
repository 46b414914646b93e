#pragma once
// The text sent for a remote log request: a fresh diagnostics snapshot, then the previous
// log file, then the current one, the two files together within a byte budget.

#include <cstdint>
#include <filesystem>
#include <string>

namespace carrowen::app_logger {

// The file's text, or its last `limit` bytes less the line cut by that start when it is
// longer. Missing file: empty. Bad UTF-8 becomes U+FFFD; line breaks come back as "\n".
std::string read(const std::filesystem::path& path, std::uintmax_t limit);

// `budget` 0 means MAX_LOG_SIZE. The snapshot (from the diagnostics provider) is scrubbed
// like a log line; the files are read as written, which the log's formatter already
// scrubbed.
std::string get_log_content(std::uintmax_t budget = 0);
// The same for the log file `current` (its previous file is "<current>.1").
std::string get_log_content(const std::filesystem::path& current, std::uintmax_t budget);

}  // namespace carrowen::app_logger
