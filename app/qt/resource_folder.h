#pragma once
// The folder that holds the page resources (web/, ICON.ico, oauth_client.json,
// build_settings.json): beside the executable in a build tree, or the installed share
// folder of a packaged program.

#include <filesystem>
#include <string>

namespace carrowen::app {

std::filesystem::path resource_folder();
std::filesystem::path get_resource_path(const std::string& relative_path);

}  // namespace carrowen::app
