/*
 * Tells whether a path is itself a link, and which real folder it ends at. The first question
 * inspects the entry without following it, the second follows it to the end. Failure shows
 * differently: is_link answers false, while folder_identity fills `error` and returns an empty
 * path.
 */
#include "base/folder_link.h"

#ifdef _WIN32
#include <windows.h>

#include <vector>
#endif

namespace carrowen {

namespace fs = std::filesystem;

#ifdef _WIN32

bool is_link(const fs::path& path) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    // The reparse tag is in dwReserved0 when the attribute is set.
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK || found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

fs::path folder_identity(const fs::path& path, std::error_code& error) {
    error.clear();
    // Opening follows links and junctions; the handle's final name is where they led.
    const HANDLE folder = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        error.assign(static_cast<int>(GetLastError()), std::system_category());
        return {};
    }
    std::vector<wchar_t> name(MAX_PATH);
    // Returns the length without the terminator when the name fits, otherwise the size needed
    // including it: a 300-character name gives 301 here, then 300 from the second call.
    DWORD length = GetFinalPathNameByHandleW(folder, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    if (length >= name.size()) {  // too small: the length asked for, with its terminator
        name.resize(length);
        length = GetFinalPathNameByHandleW(folder, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    }
    // Taken before CloseHandle, which may overwrite the thread's last error.
    const DWORD failure = length == 0 || length >= name.size() ? GetLastError() : 0;
    CloseHandle(folder);
    if (length == 0 || length >= name.size()) {
        // When no code was recorded, as can happen if the name grew between the two calls, the
        // fallback keeps `error` from reading as success.
        error.assign(static_cast<int>(failure ? failure : ERROR_BUFFER_OVERFLOW), std::system_category());
        return {};
    }
    return fs::path(std::wstring(name.data(), length));
}

#else

bool is_link(const fs::path& path) {
    std::error_code error;
    return fs::is_symlink(path, error);
}

fs::path folder_identity(const fs::path& path, std::error_code& error) {
    return fs::canonical(path, error);
}

#endif

}  // namespace carrowen
