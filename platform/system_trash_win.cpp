// The recycle bin through the shell's file operation, which keeps the file restorable.

#include "platform/system_trash.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace carrowen::platform {

TrashOutcome move_to_system_trash(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path file = std::filesystem::absolute(path, error);
    if (error) return {false, error.message()};
    // The list of names ends with an empty one: two NULs.
    std::wstring names = file.wstring();
    names.push_back(L'\0');
    names.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = names.c_str();
    operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    const int result = SHFileOperationW(&operation);
    if (result != 0) return {false, "The recycle bin refused the file (code " + std::to_string(result) + ")"};
    if (operation.fAnyOperationsAborted) return {false, "Moving to the recycle bin was aborted"};
    return {true, {}};
}

}  // namespace carrowen::platform
