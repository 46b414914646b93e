/*
 * Reads and sets a file's last-write time as milliseconds since 1970. On Windows both directions
 * pass through the tick count of a FILETIME, shifted by the distance between 1601 and 1970;
 * elsewhere std::filesystem does the work and file_clock is converted to and from system time.
 * Reading rounds down to a whole millisecond on both branches.
 */
#include "base/file_time.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace carrowen {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

#ifdef _WIN32

namespace {

// FILETIME counts 100 ns steps from 1601-01-01.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
// 11,644,473,600 seconds from 1601 to 1970, at 10,000,000 ticks each.
constexpr Ticks UNIX_EPOCH{116444736000000000};

FileTime from_filetime(const FILETIME& value) {
    const Ticks since_1601{
        static_cast<std::int64_t>((static_cast<std::uint64_t>(value.dwHighDateTime) << 32) | value.dwLowDateTime)};
    // floor rather than a cast that truncates toward zero, so times before 1970 also round to the
    // earlier millisecond: one tick before the epoch gives -1 ms, not 0.
    return FileTime(std::chrono::floor<milliseconds>(since_1601 - UNIX_EPOCH));
}

FILETIME to_filetime(FileTime when) {
    // The sum must not be negative when it turns unsigned; set_modified_time refuses such times
    // first. 1 ms after 1970 becomes 116444736000010000.
    const auto ticks = static_cast<std::uint64_t>((Ticks(when.time_since_epoch()) + UNIX_EPOCH).count());
    return {static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

std::optional<FileTime> modified_time(const fs::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    return from_filetime(data.ftLastWriteTime);
}

bool set_modified_time(const fs::path& path, FileTime when) {
    if (Ticks(when.time_since_epoch()) < -UNIX_EPOCH) return false;  // before 1601: no FILETIME for it
    // Sharing everything: a reader of the file (a virus scanner) must not make this fail.
    const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const FILETIME written = to_filetime(when);
    // The null pointers leave the creation and last-access times unchanged.
    const bool set = SetFileTime(file, nullptr, nullptr, &written) != 0;
    CloseHandle(file);
    return set;
}

#else

std::optional<FileTime> modified_time(const fs::path& path) {
    std::error_code error;
    const auto written = fs::last_write_time(path, error);
    if (error) return std::nullopt;
    return std::chrono::floor<milliseconds>(std::chrono::file_clock::to_sys(written));
}

bool set_modified_time(const fs::path& path, FileTime when) {
    std::error_code error;
    fs::last_write_time(path, std::chrono::time_point_cast<fs::file_time_type::duration>(std::chrono::file_clock::from_sys(when)),
                        error);
    return !error;
}

#endif

}  // namespace carrowen
