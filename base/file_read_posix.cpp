/*
 * Reads the tail of a file through one descriptor, which is closed on every way out. A failure
 * leaves the text empty and sets the error, while the opened flag tells a failed open from a later
 * one.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_read.h"

namespace carrowen {
namespace {

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Called while building the result, before the descriptor's destructor runs close(), which may
// overwrite errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

// A rename onto an open file leaves the reader with the old one: nothing to allow here.
FileText read_file_shared(const std::filesystem::path& path, std::uintmax_t limit) {
    FileText result;
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        result.error = last_error();
        return result;
    }
    result.opened = true;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        result.error = last_error();
        return result;
    }
    const auto size = static_cast<std::uintmax_t>(info.st_size > 0 ? info.st_size : 0);
    // With 1000 bytes and a limit of 300, reading starts at offset 700.
    if (size > limit && ::lseek(file.fd, static_cast<off_t>(size - limit), SEEK_SET) < 0) {
        result.error = last_error();
        return result;
    }
    std::string text;
    char block[64 * 1024];
    while (text.size() < limit) {
        const ssize_t got = ::read(file.fd, block, sizeof block);
        if (got == 0) break;
        if (got < 0) {
            // A signal interrupted the read before any data came, so it is tried again.
            if (errno == EINTR) continue;
            result.error = last_error();
            return result;
        }
        text.append(block, static_cast<std::size_t>(got));
    }
    if (text.size() > limit) text.resize(static_cast<std::size_t>(limit));  // it grew meanwhile
    result.text = std::move(text);
    return result;
}

}  // namespace carrowen
