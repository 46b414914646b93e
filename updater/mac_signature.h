#pragma once
// The code-signature checks a new application folder must pass before it is installed:
// codesign's strict deep verification against a requirement anchored at Apple's
// certificate authority that names our developer team, so an ad-hoc signature, another
// team's or a self-made certificate never passes. Every failure, time-out included,
// refuses the update.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace carrowen::updater {

namespace fs = std::filesystem;

// Whose signature a new bundle must carry.
struct MacTrust {
    std::string team_id;  // the build setting (app_config::MAC_TEAM_ID)
    // Development builds, which are not signed by the maker: with no team_id, the installed
    // copy's own team stands in. Never in packaged builds: there no team means no update.
    bool installed_team_fallback = false;
};
MacTrust mac_trust_from_build();

// The team identifier in `codesign -dv` error output: the text after the first "=" of the
// first line starting with "TeamIdentifier=", trimmed; none when empty or "not set".
std::optional<std::string> parse_team_id(std::string_view codesign_output);

// The application's Apple team identifier, or none when unsigned, ad-hoc signed, or when
// codesign could not be run or did not finish.
std::optional<std::string> team_id(const fs::path& app);

// The requirement text for codesign's -R: Apple's anchor and the team's leaf certificate.
// Empty for a team identifier that is not plain letters and digits.
std::string team_requirement(const std::string& team);

// True when `codesign --verify --deep --strict` accepts `new_app` against the team's
// requirement. Logs why not.
bool verify_mac_bundle(const fs::path& new_app, const fs::path& installed_app,
                       const MacTrust& trust = mac_trust_from_build());

}  // namespace carrowen::updater
