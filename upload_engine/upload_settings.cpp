/*
 * Turns a JSON section into UploadSettings by starting from the struct's defaults and letting the
 * typed read overloads overwrite a field only when its key holds the expected type.
 */
#include "upload_engine/upload_settings.h"

namespace carrowen::upload {
namespace {

void read(const nlohmann::ordered_json& section, const char* key, bool& out) {
    const auto it = section.find(key);
    if (it != section.end() && it->is_boolean()) out = it->get<bool>();
}

void read(const nlohmann::ordered_json& section, const char* key, int& out) {
    const auto it = section.find(key);
    // The type test comes first because get would convert a float: 4.0 or "4" leaves the default
    // in place, while 4 is taken.
    if (it != section.end() && it->is_number_integer()) out = it->get<int>();
}

}  // namespace

UploadSettings UploadSettings::from_json(const nlohmann::ordered_json& section) {
    UploadSettings s;
    // A null or array section yields the defaults unchanged.
    if (!section.is_object()) return s;
    read(section, "includeSubfolders", s.include_subfolders);
    read(section, "createFolderOnDrive", s.create_folder_on_drive);
    read(section, "skipSystemFiles", s.skip_system_files);
    read(section, "skipDuplicateFiles", s.skip_duplicate_files);
    read(section, "chunkingEnabled", s.chunking_enabled);
    read(section, "concurrentUploads", s.concurrent_uploads);
    read(section, "maxConcurrentUploads", s.max_concurrent_uploads);
    read(section, "autoDelete", s.auto_delete);
    return s;
}

}  // namespace carrowen::upload
