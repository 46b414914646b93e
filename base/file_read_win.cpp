#include <windows.h>

#include "base/file_read.h"

namespace carrowen {
namespace {

struct Handle {
    HANDLE handle;
    ~Handle() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

std::error_code last_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

}  // namespace

FileText read_file_shared(const std::filesystem::path& path, std::uintmax_t limit) {
    FileText result;
    // FILE_SHARE_DELETE lets a writer rename its new file onto this one (or delete it) while
    // it is read; without it MoveFileEx fails with a sharing violation until the reader
    // closes, which is how std::ifstream opens.
    const Handle file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                  nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) {
        result.error = last_error();
        return result;
    }
    result.opened = true;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.handle, &size)) {
        result.error = last_error();
        return result;
    }
    const auto total = static_cast<std::uintmax_t>(size.QuadPart > 0 ? size.QuadPart : 0);
    if (total > limit) {
        LARGE_INTEGER start{};
        start.QuadPart = static_cast<LONGLONG>(total - limit);
        if (!SetFilePointerEx(file.handle, start, nullptr, FILE_BEGIN)) {
            result.error = last_error();
            return result;
        }
    }
    std::string text;
    char block[64 * 1024];
    while (text.size() < limit) {
        DWORD got = 0;
        if (!ReadFile(file.handle, block, sizeof block, &got, nullptr)) {
            result.error = last_error();
            return result;
        }
        if (got == 0) break;
        text.append(block, got);
    }
    if (text.size() > limit) text.resize(static_cast<std::size_t>(limit));  // it grew meanwhile
    result.text = std::move(text);
    return result;
}

}  // namespace carrowen
