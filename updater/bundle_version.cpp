#include "updater/bundle_version.h"

#include <fstream>
#include <sstream>

#include "updater/text_trim.h"
#include "updater_logic/version_compare.h"

namespace carrowen::updater {

namespace {

// Info.plist files are a few KiB; anything far larger is not ours.
constexpr std::size_t MAX_PLIST_BYTES = 1024 * 1024;

}  // namespace

std::optional<std::string> parse_bundle_version(std::string_view plist) {
    constexpr std::string_view key = "<key>CFBundleShortVersionString</key>";
    const auto at = plist.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = plist.substr(at + key.size());
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(" \t\r\n")));
    constexpr std::string_view open = "<string>";
    if (!rest.starts_with(open)) return std::nullopt;
    rest.remove_prefix(open.size());
    const auto close = rest.find("</string>");
    if (close == std::string_view::npos) return std::nullopt;
    const std::string version = trimmed(rest.substr(0, close));
    if (version.empty() || version.find('<') != std::string::npos) return std::nullopt;
    return version;
}

std::optional<std::string> bundle_version(const std::filesystem::path& app) {
    std::ifstream in(app / "Contents" / "Info.plist", std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(MAX_PLIST_BYTES, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return parse_bundle_version(text);
}

std::optional<std::string> downgrade_refusal(const std::filesystem::path& new_app,
                                             const std::filesystem::path& installed_app,
                                             const std::string& running_version) {
    const auto fresh = bundle_version(new_app);
    if (!fresh) return "the new version's Info.plist names no version";
    const std::string installed = bundle_version(installed_app).value_or(running_version);
    if (updater_logic::compare_versions(*fresh, installed) < 0) {
        return "version " + *fresh + " is older than the installed " + installed;
    }
    return std::nullopt;
}

}  // namespace carrowen::updater
