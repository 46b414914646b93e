/*
 * Writes a file through C stdio and turns a failed open, write or final close into a
 * std::system_error carrying errno, or EIO when none was set. Bytes count as on the disk only once
 * close() has returned; the destructor closes without syncing and reports nothing.
 */
#include "download_engine/part_file.h"

#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "base/path_text.h"

namespace carrowen::download {
namespace {

[[noreturn]] void raise(int code, const std::string& what) {
    throw std::system_error(code, std::generic_category(), what);
}

std::FILE* open(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(path.c_str(), wide_mode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

int sync(std::FILE* file) {
#ifdef _WIN32
    return _commit(_fileno(file));
#else
    return fsync(fileno(file));
#endif
}

}  // namespace

PartFile::PartFile(const std::filesystem::path& path, Mode mode) : path_(path) {
    errno = 0;
    file_ = open(path, mode == Mode::Append ? "ab" : "wb");
    if (!file_) raise(errno ? errno : EIO, "Can't open " + path_text(path));
}

PartFile::~PartFile() {
    if (file_) std::fclose(file_);
}

void PartFile::write(std::string_view data) {
    if (data.empty()) return;
    errno = 0;
    if (std::fwrite(data.data(), 1, data.size(), file_) != data.size()) raise(errno ? errno : EIO, "Write failed");
}

// Needs an open file. If reopening fails, file_ is null and the destructor has nothing to close.
void PartFile::truncate() {
    std::fclose(file_);
    file_ = open(path_, "wb");
    if (!file_) raise(errno ? errno : EIO, "Can't open " + path_text(path_));
}

void PartFile::close() {
    if (!file_) return;
    errno = 0;
    // fflush hands stdio's buffer to the system and the sync pushes it to the disk, so the order
    // matters.
    const bool flushed = std::fflush(file_) == 0 && sync(file_) == 0;
    // Taken before fclose, which may overwrite errno.
    const int code = errno;
    const bool closed = std::fclose(file_) == 0;
    // Cleared before raising, so the destructor can't close the handle twice.
    file_ = nullptr;
    if (!flushed || !closed) raise(code ? code : (errno ? errno : EIO), "Write failed");
}

std::unique_ptr<WritableFile> open_file(FileOpener* files, const std::filesystem::path& path, bool append) {
    if (files) return files->open(path, append);
    return std::make_unique<PartFile>(path, append ? PartFile::Mode::Append : PartFile::Mode::Truncate);
}

}  // namespace carrowen::download
