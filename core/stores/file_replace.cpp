#include "core/stores/file_replace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "base/clock.h"
#include "base/path_text.h"

namespace carrowen::core {
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32

// Call this right after the failing Win32 call, before another call overwrites the thread's last
// error.
std::error_code last_error() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

// The error, or none when the whole text is in the file (and on the disk when durable).
std::error_code write_whole_file(const fs::path& path, const std::string& text, WriteMode mode) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    std::error_code error;
    std::size_t done = 0;
    while (!error && done < text.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
        DWORD written = 0;
        if (!WriteFile(file, text.data() + done, chunk, &written, nullptr)) error = last_error();
        done += written;
    }
    if (!error && mode == WriteMode::durable && !FlushFileBuffers(file)) error = last_error();
    if (!CloseHandle(file) && !error) error = last_error();
    return error;
}

// FileRenameInfoEx, which MinGW's headers declare only for a _WIN32_WINNT they never reach.
constexpr auto RENAME_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// MoveFileEx refuses a target that anyone holds open, however it was opened: a reader of
// the store would fail the save. A rename with POSIX semantics (Windows 10 1607 and later,
// on NTFS) moves the name to the new file at once, while readers that allowed deletion
// (read_file_shared) go on reading the old one. Nothing when this system or volume cannot
// do it (the caller falls back to MoveFileEx), else the outcome.
std::optional<std::error_code> replace_posix_style(const fs::path& source, const fs::path& target,
                                                   WriteMode mode) {
    const DWORD access = DELETE | SYNCHRONIZE | (mode == WriteMode::durable ? GENERIC_WRITE : 0);
    const HANDLE file = CreateFileW(source.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    std::error_code absolute_error;
    const std::wstring name = fs::absolute(target, absolute_error).wstring();
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, name.data(), info->FileNameLength);
    std::optional<std::error_code> outcome;
    if (absolute_error) {
        outcome = absolute_error;
    } else if (SetFileInformationByHandle(file, RENAME_INFO_EX, info, static_cast<DWORD>(buffer.size()))) {
        outcome = std::error_code();
        if (mode == WriteMode::durable && !FlushFileBuffers(file)) outcome = last_error();
    } else {
        const DWORD error = GetLastError();
        // Not known to this system or file system (older Windows, FAT, network shares).
        if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION) {
            outcome = std::error_code(static_cast<int>(error), std::system_category());
        }
    }
    CloseHandle(file);
    return outcome;
}

#else

std::error_code errno_error() { return {errno, std::generic_category()}; }

// Syncs `fd` and closes it; the first error of the two.
std::error_code sync_and_close(int fd, bool sync) {
    // The descriptor is closed even when the sync fails, so callers must not use it afterwards.
    std::error_code error;
    if (sync && ::fsync(fd) != 0) error = errno_error();
    if (::close(fd) != 0 && !error) error = errno_error();
    return error;
}

std::error_code write_whole_file(const fs::path& path, const std::string& text, WriteMode mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno_error();
    std::error_code error;
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than asked, so the loop goes on from `done` until the whole
        // text is out.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            // A signal arrived before any byte was written, so the same range is tried again.
            if (errno == EINTR) continue;
            error = errno_error();
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // A failed close can mean the data never reached the disk (full disk, quota).
    const auto closed = sync_and_close(fd, !error && mode == WriteMode::durable);
    return error ? error : closed;
}

#endif

}  // namespace

std::error_code replace_file(const fs::path& source, const fs::path& target, WriteMode mode) {
#ifdef _WIN32
    if (const auto done = replace_posix_style(source, target, mode)) return *done;
    DWORD flags = MOVEFILE_REPLACE_EXISTING;
    if (mode == WriteMode::durable) flags |= MOVEFILE_WRITE_THROUGH;
    if (!MoveFileExW(source.c_str(), target.c_str(), flags)) return last_error();
    return {};
#else
    std::error_code error;
    fs::rename(source, target, error);
    if (error || mode != WriteMode::durable) return error;
    // The rename is only on the disk once the folder's entry is.
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno_error();
    return sync_and_close(fd, true);
#endif
}

bool is_sharing_error_code(unsigned long win32_error) {
    // ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION
    return win32_error == 5 || win32_error == 32 || win32_error == 33;
}

bool is_sharing_error(const std::error_code& error) {
#ifdef _WIN32
    // The number alone is not enough: 5 is access denied among Win32 codes but EIO in the generic
    // category.
    return error.category() == std::system_category() &&
           is_sharing_error_code(static_cast<unsigned long>(error.value()));
#else
    (void)error;
    return false;
#endif
}

std::error_code retry_transient(const std::function<std::error_code()>& attempt,
                                const std::function<bool(const std::error_code&)>& transient) {
    // The deadline is tested after an attempt, so at least one is made. With quick failures, 1.0 s
    // and pauses of 0.05 s allow about twenty retries.
    const double deadline = clock::now() + REPLACE_RETRY_SECONDS;
    while (true) {
        const std::error_code error = attempt();
        if (!error || !transient(error) || clock::now() >= deadline) return error;
        clock::sleep_for(REPLACE_RETRY_PAUSE);
    }
}

namespace {

std::mutex g_hook_lock;
std::function<void(const fs::path&)> g_before_replace;  // guarded by g_hook_lock

void before_replace(const fs::path& target) {
    std::function<void(const fs::path&)> hook;
    {
        std::lock_guard guard(g_hook_lock);
        // Copied under the lock but called outside it, so a hook can itself install or remove a
        // ScopedBeforeReplace without deadlock.
        hook = g_before_replace;
    }
    if (hook) hook(target);
}

}  // namespace

ScopedBeforeReplace::ScopedBeforeReplace(std::function<void(const fs::path&)> hook) {
    std::lock_guard guard(g_hook_lock);
    // The displaced hook is kept and put back by the destructor, so nested objects must end in the
    // reverse order of their creation.
    previous_ = std::exchange(g_before_replace, std::move(hook));
}

ScopedBeforeReplace::~ScopedBeforeReplace() {
    std::lock_guard guard(g_hook_lock);
    g_before_replace = std::move(previous_);
}

std::optional<std::string> write_file_replacing(
    const fs::path& path, const std::string& text, WriteMode mode, const FileReplacer& replace,
    const std::function<bool(const std::error_code&)>& transient) {
    fs::path temp = path;
    // Appends to the file name, "a.json" to "a.json.tmp". Staying in the same folder keeps the
    // rename within one file system.
    temp += ".tmp";
    if (const auto error = write_whole_file(temp, text, mode)) {
        return "cannot write " + path_text(temp) + ": " + error.message();
    }
    before_replace(path);
    const auto error =
        retry_transient([&] { return replace(temp, path, mode); }, transient);
    if (error) return "cannot replace the file with " + path_text(temp) + ": " + error.message();
    return std::nullopt;
}

}  // namespace carrowen::core
