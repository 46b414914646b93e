#pragma once
// Appends entries to one file, rolling it over to "<file>.1" before an entry would make
// it reach the size limit. The file is opened at the first write (appending across runs).
// A failed write drops the entry with a short report on standard error; the next entry
// tries again.

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "app_logger/logger.h"

namespace carrowen::app_logger {

class RotatingFileHandler : public Handler {
public:
    RotatingFileHandler(std::filesystem::path path, std::uintmax_t max_bytes);
    ~RotatingFileHandler() override;

    void emit(const Record& record, const std::string& entry) override;
    const std::filesystem::path& path() const { return path_; }
    // Lets the file go until the next entry, so that its folder can be removed or moved:
    // Windows keeps a file that is open, even one deleted, in its folder.
    void close();

private:
    bool open_locked();
    void close_locked();
    void roll_over_locked();
    std::uintmax_t size_locked();
    [[noreturn]] void throw_errno(const char* what) const;

    std::filesystem::path path_;
    std::uintmax_t max_bytes_;
    std::mutex lock_;
    std::FILE* file_ = nullptr;
};

// The platform's line break applied to an entry, plus the closing one.
std::string with_line_breaks(const std::string& entry);

}  // namespace carrowen::app_logger
