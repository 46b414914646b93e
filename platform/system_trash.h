#pragma once
// Moving a file to the system's trash (recycle bin), so the user can still get it back.

#include <filesystem>
#include <string>

namespace carrowen::platform {

struct TrashOutcome {
    bool ok = false;
    std::string error;  // the system's reason when not ok
};

// Never throws. Linux and other free systems use the freedesktop.org trash layout
// that file managers share; Windows uses the shell's recycle bin, macOS the Finder's trash.
TrashOutcome move_to_system_trash(const std::filesystem::path& path);

}  // namespace carrowen::platform
