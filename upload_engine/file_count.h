#pragma once
// Counting what a job will send, for its totals and for the page's estimate.

#include <cstdint>
#include <filesystem>
#include <utility>

#include "upload_engine/upload_settings.h"

namespace carrowen::upload {

struct FileCount {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
};

// A single file counts whatever its name. In a folder, wanted files count; with
// subfolders the whole tree is walked (links to folders are neither counted nor entered,
// unreadable entries and folders are left out); without subfolders a folder that cannot
// be listed raises std::filesystem::filesystem_error.
FileCount count_files(const std::filesystem::path& path, const UploadSettings& settings);

}  // namespace carrowen::upload
