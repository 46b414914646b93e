#pragma once
// The folder that holds the page resources (web/, ICON.ico, oauth_client.json,
// build_settings.json): beside the executable in a build tree and on Windows, the share
// folder of an installed program, or Resources in a macOS bundle.

#include <filesystem>
#include <string>
#include <vector>

namespace carrowen::app {

// Where the resources may be for an executable in `exe_dir`, in order: beside it,
// <prefix>/share/carrowen for <prefix>/bin and for <prefix>/lib/carrowen (where the
// package keeps the programs), and the bundle's Contents/Resources.
std::vector<std::filesystem::path> resource_folder_candidates(const std::filesystem::path& exe_dir);
// The first candidate holding web/index.html, else the executable's own folder.
std::filesystem::path find_resource_folder(const std::filesystem::path& exe_dir);

std::filesystem::path resource_folder();
std::filesystem::path get_resource_path(const std::string& relative_path);

}  // namespace carrowen::app
