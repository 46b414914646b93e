#pragma once
// The signature check of a new Windows executable.

#include <filesystem>

namespace carrowen::updater {

// True when `new_exe` carries a valid Authenticode signature, `installed_exe` does too,
// and both name the same publisher (subject and issuer; platform/code_signature.h).
// Logs the reason at ERROR when not. Systems without Authenticode refuse every executable.
bool verify_executable_signature(const std::filesystem::path& new_exe,
                                 const std::filesystem::path& installed_exe);

}  // namespace carrowen::updater
