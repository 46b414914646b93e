#include "app_logger/rotating_file_handler.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace carrowen::app_logger {

namespace fs = std::filesystem;

std::string with_line_breaks(const std::string& entry) {
#ifdef _WIN32
    std::string out;
    out.reserve(entry.size() + 8);
    for (char c : entry) {
        if (c == '\n') out += '\r';
        out += c;
    }
    out += "\r\n";
    return out;
#else
    return entry + "\n";
#endif
}

RotatingFileHandler::RotatingFileHandler(fs::path path, std::uintmax_t max_bytes)
    : path_(std::move(path)), max_bytes_(max_bytes) {}

RotatingFileHandler::~RotatingFileHandler() {
    std::lock_guard guard(lock_);
    close_locked();
}

bool RotatingFileHandler::open_locked() {
    if (file_) return true;
    file_ = std::fopen(path_.c_str(), "ab");
    if (!file_) return false;
    std::error_code ec;
    size_ = fs::file_size(path_, ec);
    if (ec) size_ = 0;
    return true;
}

void RotatingFileHandler::close_locked() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void RotatingFileHandler::roll_over_locked() {
    close_locked();
    fs::path backup = path_;
    backup += ".1";
    fs::remove(backup);  // throws on failure: the entry is then dropped
    fs::rename(path_, backup);
}

void RotatingFileHandler::emit(const Record&, const std::string& entry) {
    const std::string text = with_line_breaks(entry);
    std::lock_guard guard(lock_);
    try {
        if (!open_locked()) {
            throw std::runtime_error("cannot open " + path_.string() + ": " +
                                     std::strerror(errno));
        }
        // An empty file is never rolled over, so one huge entry cannot wipe the backup.
        if (size_ > 0 && size_ + text.size() >= max_bytes_) {
            roll_over_locked();
            if (!open_locked()) {
                throw std::runtime_error("cannot open " + path_.string() + ": " +
                                         std::strerror(errno));
            }
        }
        if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() ||
            std::fflush(file_) != 0) {
            const int err = errno;
            close_locked();  // reopen at the next entry
            throw std::runtime_error("cannot write " + path_.string() + ": " + std::strerror(err));
        }
        size_ += text.size();
    } catch (const std::exception& e) {
        close_locked();
        std::fprintf(stderr, "--- Logging error: %s (entry dropped)\n", e.what());
    }
}

}  // namespace carrowen::app_logger
