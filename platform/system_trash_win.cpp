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
    // Where the drive has no recycle bin (a network share, a system without one) the shell
    // deletes for good without asking once confirmations are off: the file is kept instead.
    const std::wstring root = file.root_path().wstring();
    SHQUERYRBINFO bin{};
    bin.cbSize = sizeof bin;
    if (FAILED(SHQueryRecycleBinW(root.c_str(), &bin)))
        return {false, "This drive has no recycle bin; the file was left in place"};
    // The list of names ends with an empty one: two NULs.
    std::wstring names = file.wstring();
    names.push_back(L'\0');
    names.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = names.c_str();
    // The nuke warning asks before a file too big for the bin would be deleted for good.
    operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT | FOF_WANTNUKEWARNING;
    const int result = SHFileOperationW(&operation);
    if (result != 0) return {false, "The recycle bin refused the file (code " + std::to_string(result) + ")"};
    if (operation.fAnyOperationsAborted) return {false, "Moving to the recycle bin was aborted"};
    return {true, {}};
}

}  // namespace carrowen::platform
