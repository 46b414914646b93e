#pragma once
// Fetching an update file into a staging folder of its own (update_staging.h).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "updater_logic/update_staging.h"

namespace carrowen::updater_logic {

inline constexpr int DOWNLOAD_TIMEOUT_SECONDS = 60;
inline constexpr std::size_t DOWNLOAD_PIECE_BYTES = 8192;
// The whole download, however fast the bytes keep coming.
inline constexpr double DOWNLOAD_TOTAL_SECONDS = 1800.0;
// No update of ours comes near this; an answer announcing or sending more is refused.
inline constexpr std::uint64_t MAX_UPDATE_FILE_BYTES = 1024ull * 1024 * 1024;

// Called after each piece written with the bytes so far and the announced length (only
// when the answer announces one above 0).
using ProgressCallback = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Downloads `url` into a new staging folder as staged_file_name(kind), following up to 5
// redirects (https:// only, see core/http). The body goes to "<name>.part" first and
// takes the final name only once it arrived whole. Gives the stored file's path; nullopt
// on a network failure, an answer other than 2xx, a body shorter than announced, an answer
// over MAX_UPDATE_FILE_BYTES or over DOWNLOAD_TOTAL_SECONDS, or `stop` (these print "Error
// downloading update: <error>" on standard output, a stop excepted). Throws UpdateRefused
// for an unsafe address and UpdateStoreError when the disk refuses the file. A failed
// download leaves no staging folder behind.
std::optional<std::filesystem::path> download_update(const std::string& url, UpdateFileKind kind,
                                                     const ProgressCallback& progress = {},
                                                     std::stop_token stop = {});

// Throws UpdateRefused unless `url` is https://, or http:// to this computer, with no
// user name or password in it.
void require_update_url(const std::string& url);

}  // namespace carrowen::updater_logic
