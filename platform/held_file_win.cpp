#include <windows.h>

#include <system_error>

#include "base/path_text.h"
#include "platform/held_file.h"

namespace carrowen::platform {
namespace {

// ERROR_STOPPED_ON_SYMLINK, which not every SDK's headers name.
constexpr DWORD STOPPED_ON_LINK = 681;

// `file` when it is no link; otherwise it is closed and refused. FILE_FLAG_OPEN_REPARSE_POINT
// opens a link itself, not what it points at: holding the link would leave its target free
// to change while CreateProcess follows it.
HANDLE unless_a_link(HANDLE file, const std::filesystem::path& path) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    DWORD refusal = 0;
    if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info)) {
        refusal = GetLastError();
    } else if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        refusal = STOPPED_ON_LINK;
    }
    if (refusal) {
        CloseHandle(file);
        throw std::system_error(static_cast<int>(refusal), std::system_category(),
                                "Couldn't hold " + path_text(path) + " for the signature check");
    }
    return file;
}

}  // namespace

HeldFile::HeldFile(std::filesystem::path path) : path_(std::move(path)) {
    // Read sharing only: CreateProcess and the signature check may open it to read, and no
    // one may write, rename or delete it until the handle is closed.
    const HANDLE file = CreateFileW(path_.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "Couldn't open " + path_text(path_) + " for the signature check");
    }
    handle_ = unless_a_link(file, path_);
}

HeldFile::~HeldFile() {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

}  // namespace carrowen::platform
