/*
 * Totals the files and bytes under a path by one of three routes. A regular file is taken as it
 * is, while a folder goes through a recursive walk or a single listing, depending on the settings.
 * Both folder routes hand their files to one helper, which applies the name filter and adds to the
 * caller's tally.
 */
#include "upload_engine/file_count.h"

#include "upload_engine/system_files.h"
#include "base/folder_link.h"
#include "base/path_text.h"

namespace carrowen::upload {

namespace fs = std::filesystem;

namespace {

void add_file(const fs::path& path, const UploadSettings& settings, FileCount& count) {
    if (!wanted(path_text(path.filename()), settings)) return;
    // The size is read before either total moves, so an entry whose size cannot be read adds
    // nothing to files or bytes.
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return;
    ++count.files;
    count.bytes += static_cast<std::int64_t>(size);
}

void walk(const fs::path& folder, const UploadSettings& settings, FileCount& count) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return;
        const fs::path path = it->path();
        std::error_code kind_error;
        if (fs::is_directory(path, kind_error)) {  // links to folders too
            // Not entering links keeps a link to a parent folder from sending the walk round in
            // circles.
            if (!is_link(path)) walk(path, settings, count);
            continue;
        }
        add_file(path, settings, count);
    }
}

}  // namespace

FileCount count_files(const fs::path& path, const UploadSettings& settings) {
    FileCount count;
    std::error_code error;
    if (fs::is_regular_file(path, error)) {
        const auto size = fs::file_size(path, error);
        if (!error) count = {1, static_cast<std::int64_t>(size)};
        return count;
    }
    if (settings.include_subfolders) {
        walk(path, settings, count);
        return count;
    }
    for (const auto& entry : fs::directory_iterator(path)) {  // raises when unlistable
        std::error_code kind_error;
        if (fs::is_regular_file(entry.path(), kind_error)) add_file(entry.path(), settings, count);
    }
    return count;
}

}  // namespace carrowen::upload
