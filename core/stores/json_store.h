#pragma once
// The JSON reader and writer under every store of the data folder (settings,
// configuration, history and the upload journal).

#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/stores/file_replace.h"

namespace carrowen::core {

using Json = nlohmann::ordered_json;  // key order is part of the file format

// The parsed file, or `fallback` when the file is absent. An unreadable file, or one whose
// top-level value is not of the kind of `fallback` (when `fallback` is an object or a
// list), logs the WARNING "Error loading JSON from <path>: <error>" and gives `fallback`.
// Takes no lock: writers replace files in one step, so a reader sees old or new whole.
Json load_json(const std::filesystem::path& path, const Json& fallback);

// Writes `data` through "<name>.tmp" in the same folder and renames it onto `path`, under
// the process-wide file lock; a durable write is on the disk when this returns. True when
// written. Failures log the ERROR "Error saving to <path>: <error>", leave the previous
// file whole and give false (nothing is raised). Callers may hold their own lock (taken
// before this one); the file lock itself is never held while another lock is taken.
bool save_json(const std::filesystem::path& path, const Json& data,
               WriteMode mode = WriteMode::normal);

// Test control: while alive, save_json replaces its files through `replace` (which may
// call replace_file itself).
class ScopedReplaceFile {
  public:
    explicit ScopedReplaceFile(FileReplacer replace);
    ~ScopedReplaceFile();
    ScopedReplaceFile(const ScopedReplaceFile&) = delete;
    ScopedReplaceFile& operator=(const ScopedReplaceFile&) = delete;

  private:
    FileReplacer previous_;
};

// The text save_json writes: 4-space indent, non-ASCII as \u escapes, bad UTF-8 replaced.
std::string json_file_text(const Json& data);

}  // namespace carrowen::core
