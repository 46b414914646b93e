#pragma once
// Replacing the installed copy by the new one, only after the new one's signature checks.

#include <filesystem>
#include <functional>
#include <stop_token>

#include "updater/install_kind.h"
#include "updater/swap.h"

namespace carrowen::updater {

struct ReplaceOptions {
    InstallKind kind = SYSTEM_INSTALL_KIND;
    std::function<void(SwapStep)> hook;  // tests: stop or fail the swap at a step
    bool use_exchange = true;
    std::stop_token stop;
    // The executable check (Authenticode on Windows); replaceable in tests.
    std::function<bool(const fs::path& new_exe, const fs::path& installed_exe)> verify_executable;
};

// True when the new version is in place. An application folder (or a ".zip" holding one)
// must pass verify_mac_bundle, an executable its signature check; otherwise nothing is
// touched. File errors are retried (retry.h); a swap that still fails leaves the installed
// copy in place, put back from its backup when needed.
bool replace_app(const fs::path& installed, const fs::path& new_path, const ReplaceOptions& options = {});

}  // namespace carrowen::updater
