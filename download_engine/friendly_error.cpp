/*
 * Turns a caught error into text for the page: Drive HTTP errors are told apart by status, while
 * other standard exceptions show their own what().
 */
#include "download_engine/friendly_error.h"

#include "core/drive/drive_client.h"

namespace carrowen::download {

std::string friendly_error(const std::exception& error) {
    if (const auto* drive = dynamic_cast<const core::drive::DriveHttpError*>(&error)) {
        if (drive->status() == 404) return "Not found, or this Google account doesn't have access";
        if (drive->status() == 403) return "Access denied by Google Drive (check sharing permissions)";
        return "Google Drive error " + std::to_string(drive->status());
    }
    return error.what();
}

// Rethrows the stored exception so that its real type reaches the overload above; a null pointer
// or a non-standard exception ends as "Unknown error".
std::string friendly_error(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return friendly_error(caught);
    } catch (...) {
    }
    return "Unknown error";
}

}  // namespace carrowen::download
