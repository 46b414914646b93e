#pragma once
// Replacing the installed copy by the new one, only after the new one's signature checks.

#include <filesystem>
#include <functional>
#include <stop_token>

#include "updater/install_kind.h"
#include "updater/mac_signature.h"
#include "updater/swap.h"

namespace carrowen::updater {

struct ReplaceOptions {
    InstallKind kind = SYSTEM_INSTALL_KIND;
    std::function<void(SwapStep)> hook;  // tests: stop or fail the swap at a step
    bool use_exchange = true;
    std::stop_token stop;
    // The executable check (Authenticode on Windows); replaceable in tests.
    std::function<bool(const fs::path& new_exe, const fs::path& installed_exe)> verify_executable;
    // Whose signature an application folder must carry.
    MacTrust mac_trust = mac_trust_from_build();
    // The version this updater belongs to: the installed version when the installed
    // folder's own cannot be read.
    std::string running_version;
};

// True when the new version is in place. The copy assembled beside the installed one (not
// the downloaded source) is what is checked, after it is prepared and right before it
// takes the installed copy's place: an application folder must pass verify_mac_bundle and
// be no older than the installed one, an executable must pass its signature check;
// otherwise the installed copy is left as it was. File errors are retried (retry.h); a
// swap that still fails leaves the installed copy in place, put back from its backup when
// needed.
bool replace_app(const fs::path& installed, const fs::path& new_path, const ReplaceOptions& options = {});

}  // namespace carrowen::updater
