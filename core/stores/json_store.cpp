/*
 * Loads and saves whole JSON files, turning read, parse and write failures into a log line and a
 * fallback value or false. save_json passes its text to write_file_replacing under one
 * process-wide lock, which keeps two saves of the same path off the same temporary file. That lock
 * also guards the replacer that ScopedReplaceFile swaps.
 */
#include "core/stores/json_store.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "app_logger/logger.h"
#include "base/path_text.h"
#include "core/stores/file_replace.h"

namespace carrowen::core {
namespace fs = std::filesystem;

namespace {

std::mutex g_file_lock;
FileReplacer g_replace = replace_file;  // guarded by g_file_lock

std::string errno_text(int error) {
    return std::generic_category().message(error);
}

const char* kind_name(const Json& value) {
    return value.is_array() ? "a list" : value.is_object() ? "an object" : value.type_name();
}

}  // namespace

ScopedReplaceFile::ScopedReplaceFile(FileReplacer replace) {
    std::lock_guard file_lock(g_file_lock);
    previous_ = std::exchange(g_replace, std::move(replace));
}

ScopedReplaceFile::~ScopedReplaceFile() {
    std::lock_guard file_lock(g_file_lock);
    g_replace = std::move(previous_);
}

std::string json_file_text(const Json& data) {
    // The default error handler throws on invalid UTF-8, so one bad string would make the whole
    // save fail.
    return data.dump(4, ' ', true, Json::error_handler_t::replace);
}

Json load_json(const fs::path& path, const Json& fallback) {
    std::error_code ec;
    // exists gives false both for an absent file and for a failed check. Absence returns quietly;
    // a failed check is thrown below, so it gets logged.
    if (!fs::exists(path, ec)) {
        if (!ec) return fallback;
    }
    std::string error;
    try {
        if (ec) throw std::system_error(ec);
        errno = 0;
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("cannot open the file: " + errno_text(errno));
        std::string text;
        char block[64 * 1024];
        // The last read usually falls short and fails, yet gcount still holds its bytes: 70000
        // bytes arrive as 65536 and then 4464.
        while (in.read(block, sizeof block) || in.gcount() > 0) {
            text.append(block, static_cast<std::size_t>(in.gcount()));
        }
        if (in.bad()) throw std::runtime_error("cannot read the file: " + errno_text(errno));
        Json value = Json::parse(text);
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
        // Serialised before the lock is taken, so a large document does not hold up other saves.
        const std::string text = json_file_text(data);
        std::lock_guard file_lock(g_file_lock);
        // The lock is held through the retries too, so other saves may wait about a second.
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
