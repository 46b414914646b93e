#pragma once
// Makes a freshly copied application folder startable.

#include <filesystem>

namespace carrowen::updater {

// `xattr -rc` over the folder (drops every extended attribute, the quarantine mark
// included; its result is ignored), then rwxr-xr-x on every file directly in
// Contents/MacOS and in Contents/*/*.app/Contents/MacOS (nested applications).
void prepare_mac_bundle(const std::filesystem::path& app);

}  // namespace carrowen::updater
