#include "app_logger/logger.h"
#include "updater/executable_signature.h"

namespace carrowen::updater {

bool verify_executable_signature(const std::filesystem::path&, const std::filesystem::path&) {
    // Nothing here can vouch for a bare executable, so none is ever installed.
    app_logger::get_logger("updater").error("No signature check for executables on this system - refusing");
    return false;
}

}  // namespace carrowen::updater
