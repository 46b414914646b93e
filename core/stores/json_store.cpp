/*
 * Reads and writes whole JSON files for the stores, turning failures into a log line plus a
 * fallback or false. Saving makes the text first, then replaces the file under one process-wide
 * lock, which also guards the replace function that tests can swap.
 */
#include "core/stores/json_store.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "app_logger/logger.h"
#include "base/file_read.h"
#include "base/path_text.h"
#include "core/stores/file_replace.h"

namespace carrowen::core {
namespace fs = std::filesystem;

namespace {

// Saves to the same path share one temporary file name, so two at once would write into each
// other's text.
std::mutex g_file_lock;
FileReplacer g_replace = replace_file;  // guarded by g_file_lock

const char* kind_name(const Json& value) {
    return value.is_array() ? "a list" : value.is_object() ? "an object" : value.type_name();
}

}  // namespace

// Keeps the function it displaces, so nested overrides must end in reverse order. The replacement
// runs with the file lock held: it must not call save_json or create another override, as the
// mutex is not recursive.
ScopedReplaceFile::ScopedReplaceFile(FileReplacer replace) {
    std::lock_guard file_lock(g_file_lock);
    previous_ = std::exchange(g_replace, std::move(replace));
}

ScopedReplaceFile::~ScopedReplaceFile() {
    std::lock_guard file_lock(g_file_lock);
    g_replace = std::move(previous_);
}

std::string json_file_text(const Json& data) {
    return data.dump(4, ' ', true, Json::error_handler_t::replace);
}

Json load_json(const fs::path& path, const Json& fallback) {
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        // Only a plain "not there" is silent. If the check itself failed, ec is thrown below to
        // reach the common warning.
        if (!ec) return fallback;
    }
    std::string error;
    try {
        if (ec) throw std::system_error(ec);
        // Shared so that a save on another thread can replace the file meanwhile.
        const FileText read = read_file_shared(path);
        if (!read.text) {
            throw std::runtime_error((read.opened ? "cannot read the file: " : "cannot open the file: ") +
                                     read.error.message());
        }
        Json value = Json::parse(*read.text);
        // A fallback that is neither object nor list, such as null, accepts any kind of value.
        const bool wrong_kind = (fallback.is_object() && !value.is_object()) ||
                                (fallback.is_array() && !value.is_array());
        if (!wrong_kind) return value;
        error = std::string("expected ") + kind_name(fallback) + ", found " + kind_name(value);
    } catch (const std::exception& e) {
        error = e.what();
    }
    app_logger::get_logger().warning("Error loading JSON from " + path_text(path) + ": " + error);
    return fallback;
}

bool save_json(const fs::path& path, const Json& data, WriteMode mode) {
    std::optional<std::string> error;
    try {
        // Done before locking, so other saves do not wait for the formatting, only for the file
        // work and its retries.
        const std::string text = json_file_text(data);
        std::lock_guard file_lock(g_file_lock);
        error = write_file_replacing(path, text, mode, g_replace);
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Logged after the file lock is released: logging takes locks of its own.
    if (!error) return true;
    app_logger::get_logger().error("Error saving to " + path_text(path) + ": " + *error);
    return false;
}

}  // namespace carrowen::core
