#pragma once
// Fetching an update file into the data folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace carrowen::updater_logic {

inline constexpr int DOWNLOAD_TIMEOUT_SECONDS = 60;
inline constexpr std::size_t DOWNLOAD_PIECE_BYTES = 8192;

// Called after each piece written with the bytes so far and the announced length (only
// when the answer announces one above 0).
using ProgressCallback = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Downloads `url` into the data folder under update_file_name(url). The body goes to
// "<name>.part" first and replaces the file of that name only once it arrived whole, so a
// broken-off download never leaves a half file under the final name (nor destroys an
// earlier complete one). Gives the stored file's path; nullopt on a network failure, an
// answer other than 2xx, a body shorter than announced, or `stop` (network and HTTP
// failures print "Error downloading update: <error>" on standard output). Throws
// UpdateRefused for an unsafe address or name and UpdateStoreError when the disk refuses
// the file; the partial file is removed in every failing case.
std::optional<std::filesystem::path> download_update(const std::string& url,
                                                     const ProgressCallback& progress = {},
                                                     std::stop_token stop = {});

}  // namespace carrowen::updater_logic
