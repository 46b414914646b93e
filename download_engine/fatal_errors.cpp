/*
 * Sorts file-system errors into those that end the whole job and those of a single file.
 * fatal_reason runs the two tests in turn and builds the page's text from the folder it is given.
 */
#include "download_engine/fatal_errors.h"

namespace carrowen::download {

bool is_disk_full(const std::error_code& code) {
    if (code == std::errc::no_space_on_device) return true;
#ifdef _WIN32
    // ERROR_HANDLE_DISK_FULL and ERROR_DISK_FULL, as the system reports them.
    if (code.category() == std::system_category() && (code.value() == 39 || code.value() == 112)) return true;
#endif
    return false;
}

// A read-only file system counts as well, since choosing another folder is the remedy there too.
bool is_no_permission(const std::error_code& code) {
    return code == std::errc::permission_denied || code == std::errc::operation_not_permitted ||
           code == std::errc::read_only_file_system;
}

std::optional<FatalStop> fatal_reason(const std::error_code& code, const std::string& folder) {
    if (is_disk_full(code))
        return FatalStop{"Not enough disk space",
                         "The drive holding " + folder +
                             " is full. Free up space, then start the download again. Finished files are kept and "
                             "partly downloaded ones continue where they stopped."};
    if (is_no_permission(code))
        return FatalStop{"Can't save to this folder",
                         "Carrowen isn't allowed to write to " + folder + ". Choose another folder, or check its permissions."};
    // No value tells the caller that the error concerns one file and gives no reason to stop the
    // others.
    return std::nullopt;
}

}  // namespace carrowen::download
