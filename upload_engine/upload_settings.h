#pragma once
// The "upload" settings section as the engine reads it: once when a run begins, so that
// changes made during a job do not affect it.

#include <cstdint>

#include <nlohmann/json.hpp>

namespace carrowen::upload {

struct UploadSettings {
    bool include_subfolders = true;
    bool create_folder_on_drive = true;
    bool skip_system_files = true;
    bool skip_duplicate_files = false;
    bool chunking_enabled = true;
    bool concurrent_uploads = false;
    int max_concurrent_uploads = 4;
    bool auto_delete = false;
    // Above 0: every chunk has this size (a multiple of 256 KiB, as Drive requires),
    // whatever the file's size. Never read from the settings file; for tests and tuning.
    std::int64_t chunk_size_override = 0;

    // Keys missing or of the wrong type keep their defaults.
    static UploadSettings from_json(const nlohmann::ordered_json& section);
};

}  // namespace carrowen::upload
