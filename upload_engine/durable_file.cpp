/*
 * Writes the new text to a sibling temporary file, forces it to disk and then renames it over the
 * target. The order matters: a rename that reached the disk before the data could leave an empty
 * or partial file under the real name after a power cut. Windows and POSIX each supply the same
 * two steps, which return an error text or nothing.
 */
#include "upload_engine/durable_file.h"

#include <algorithm>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace carrowen::upload {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32

std::string last_error() { return std::system_category().message(static_cast<int>(GetLastError())); }

std::optional<std::string> write_synced(const fs::path& temp, std::string_view text) {
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "cannot open " + temp.string() + ": " + last_error();
    std::optional<std::string> error;
    std::size_t done = 0;
    while (!error && done < text.size()) {
        DWORD wrote = 0;
        // WriteFile takes a 32-bit length, so the text goes out in pieces of at most 1 MiB:
        // 2621440 bytes become 1048576, 1048576 and 524288.
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 20));
        if (!WriteFile(file, text.data() + done, piece, &wrote, nullptr))
            error = "cannot write " + temp.string() + ": " + last_error();
        done += wrote;
    }
    if (!error && !FlushFileBuffers(file)) error = "cannot flush " + temp.string() + ": " + last_error();
    // Has to come before the rename or removal, as the file was opened without sharing.
    CloseHandle(file);
    return error;
}

std::optional<std::string> move_over(const fs::path& temp, const fs::path& path) {
    if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return "cannot replace " + path.string() + ": " + last_error();
    return std::nullopt;
}

#else

std::string errno_text() { return std::generic_category().message(errno); }

std::optional<std::string> write_synced(const fs::path& temp, std::string_view text) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot open " + temp.string() + ": " + errno_text();
    std::optional<std::string> error;
    std::size_t done = 0;
    while (!error && done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0) {
            // A signal interrupted the call before any byte was written; done is unchanged, so the
            // same bytes are tried again.
            if (errno == EINTR) continue;
            error = "cannot write " + temp.string() + ": " + errno_text();
        } else {
            // write may accept fewer bytes than asked for, so the next turn continues from the new
            // offset.
            done += static_cast<std::size_t>(wrote);
        }
    }
    if (!error && ::fsync(fd) != 0) error = "cannot flush " + temp.string() + ": " + errno_text();
    // Closing can report a late write error; an earlier error is kept, being closer to the cause.
    if (::close(fd) != 0 && !error) error = "cannot write " + temp.string() + ": " + errno_text();
    return error;
}

std::optional<std::string> move_over(const fs::path& temp, const fs::path& path) {
    if (::rename(temp.c_str(), path.c_str()) != 0) return "cannot replace " + path.string() + ": " + errno_text();
    // The rename itself lives in the folder: flush it too.
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

#endif

}  // namespace

std::optional<std::string> replace_file_durably(const fs::path& path, std::string_view text) {
    fs::path temp = path;
    // Staying in the target's folder keeps the rename within one file system, where it can replace
    // the file in a single step.
    temp += ".tmp";
    if (auto error = write_synced(temp, text)) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return error;
    }
    return move_over(temp, path);
}

}  // namespace carrowen::upload
