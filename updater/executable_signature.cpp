#include "updater/executable_signature.h"

#include <exception>

#include "app_logger/logger.h"
#include "platform/code_signature.h"
#include "platform/held_file.h"

namespace carrowen::updater {

bool verify_executable_signature(const std::filesystem::path& new_exe, const std::filesystem::path& installed_exe) {
    auto& log = app_logger::get_logger("updater");
    try {
        // The same rule as the main program's installer check: both validly signed, by the
        // same publisher. Systems without Authenticode find no valid signature: refused.
        const platform::HeldFile held(new_exe);
        const auto refusal = platform::installer_refusal(platform::check_held_signature(held),
                                                         platform::check_code_signature(installed_exe));
        if (!refusal) return true;
        log.error("New executable refused: " + *refusal);
    } catch (const std::exception& e) {
        log.error(std::string("New executable failed signature check: ") + e.what());
    }
    return false;
}

}  // namespace carrowen::updater
