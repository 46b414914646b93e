#include "core/stores/json_store.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

#include "app_logger/logger.h"

namespace carrowen::core {
namespace fs = std::filesystem;

namespace {

std::mutex g_file_lock;

std::string errno_text(int error) {
    return std::generic_category().message(error);
}

const char* kind_name(const Json& value) {
    return value.is_array() ? "a list" : value.is_object() ? "an object" : value.type_name();
}

// Replaces `target` by `source` in one step.
std::error_code replace_file(const fs::path& source, const fs::path& target) {
#ifdef _WIN32
    if (!MoveFileExW(source.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return {static_cast<int>(GetLastError()), std::system_category()};
    }
    return {};
#else
    std::error_code ec;
    fs::rename(source, target, ec);
    return ec;
#endif
}

// The error text, or nothing when the file was replaced.
std::optional<std::string> write_and_replace(const fs::path& path, const std::string& text) {
    fs::path temp = path;
    temp += ".tmp";
    {
        errno = 0;
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return "cannot open " + temp.string() + ": " + errno_text(errno);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out) return "cannot write " + temp.string() + ": " + errno_text(errno);
        out.close();
        // A failed close can mean the data never reached the disk (full disk, quota).
        if (!out) return "cannot write " + temp.string() + ": " + errno_text(errno);
    }
    if (const auto ec = replace_file(temp, path)) {
        return "cannot replace the file with " + temp.string() + ": " + ec.message();
    }
    return std::nullopt;
}

}  // namespace

std::string json_file_text(const Json& data) {
    return data.dump(4, ' ', true, Json::error_handler_t::replace);
}

Json load_json(const fs::path& path, const Json& fallback) {
    std::error_code ec;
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
    app_logger::get_logger().warning("Error loading JSON from " + path.string() + ": " + error);
    return fallback;
}

void save_json(const fs::path& path, const Json& data) {
    std::optional<std::string> error;
    try {
        const std::string text = json_file_text(data);
        std::lock_guard file_lock(g_file_lock);
        error = write_and_replace(path, text);
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Logged after the file lock is released: logging takes locks of its own.
    if (error) app_logger::get_logger().error("Error saving to " + path.string() + ": " + *error);
}

}  // namespace carrowen::core
