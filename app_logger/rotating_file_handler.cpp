#include "app_logger/rotating_file_handler.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h.
#include <fcntl.h>
#include <io.h>
#endif

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "base/path_text.h"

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
    std::error_code ec;
    fs::create_directories(path_.parent_path(), ec);  // gone or not yet there: try once more
#ifdef _WIN32
    // _wfopen shares no delete access: while one program (this one or the updater, which
    // appends to the same log) holds the file, the other's roll-over rename fails and every
    // entry after it is dropped. Opened allowing that, then handed to stdio as usual.
    const HANDLE handle = CreateFileW(path_.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EACCES;
        return false;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return false;
    }
    file_ = _fdopen(fd, "ab");
    if (!file_) _close(fd);  // closes the handle too
#else
    file_ = std::fopen(path_.c_str(), "ab");
#endif
    return file_ != nullptr;
}

void RotatingFileHandler::close_locked() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

std::uintmax_t RotatingFileHandler::size_locked() {
    // The file's real end, not a count of our own writes: the updater appends to it too.
    if (std::fseek(file_, 0, SEEK_END) != 0) return 0;
    const long size = std::ftell(file_);
    return size < 0 ? 0 : static_cast<std::uintmax_t>(size);
}

void RotatingFileHandler::close() {
    std::lock_guard guard(lock_);
    close_locked();
}

void RotatingFileHandler::roll_over_locked() {
    close_locked();
    fs::path backup = path_;
    backup += ".1";
    fs::remove(backup);  // throws on failure: the entry is then dropped
    fs::rename(path_, backup);
}

void RotatingFileHandler::emit(const Record&, const std::string& entry) {
    std::lock_guard guard(lock_);
    try {
        const std::string text = with_line_breaks(entry);
        if (!open_locked()) throw_errno("cannot open");
        // An empty file is never rolled over, so one huge entry cannot wipe the backup.
        const std::uintmax_t size = size_locked();
        if (size > 0 && size + text.size() >= max_bytes_) {
            roll_over_locked();
            if (!open_locked()) throw_errno("cannot open");
        }
        if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() ||
            std::fflush(file_) != 0) {
            throw_errno("cannot write");
        }
    } catch (const std::exception& e) {
        close_locked();  // reopen at the next entry
        std::fprintf(stderr, "--- Logging error: %s (entry dropped)\n", e.what());
    } catch (...) {
        close_locked();
        std::fprintf(stderr, "--- Logging error (entry dropped)\n");
    }
}

void RotatingFileHandler::throw_errno(const char* what) const {
    const int err = errno;
    throw std::runtime_error(std::string(what) + " " + path_text(path_) + ": " + std::strerror(err));
}

}  // namespace carrowen::app_logger
