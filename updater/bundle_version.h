#pragma once
// The version an application folder holds (CFBundleShortVersionString of its
// Contents/Info.plist), so the updater never puts an older build in a newer one's place.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace carrowen::updater {

// The CFBundleShortVersionString of an XML property list; none when absent or unreadable
// (a binary list among them: our bundles are built with XML ones).
std::optional<std::string> parse_bundle_version(std::string_view info_plist);

std::optional<std::string> bundle_version(const std::filesystem::path& app);

// Why `new_app` must not take `installed_app`'s place, or nullopt when it may: its
// version must be readable and not older than the installed one's (read from its own
// Info.plist, else `running_version`, the version this updater was built with).
std::optional<std::string> downgrade_refusal(const std::filesystem::path& new_app,
                                             const std::filesystem::path& installed_app,
                                             const std::string& running_version);

}  // namespace carrowen::updater
