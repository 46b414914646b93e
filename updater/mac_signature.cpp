#include "updater/mac_signature.h"

#include <algorithm>
#include <cctype>

#include "app_config/app_config.h"
#include "app_logger/logger.h"
#include "platform/process_launch.h"
#include "updater/text_trim.h"

namespace carrowen::updater {

namespace {

// codesign reads the whole bundle for a deep check; large bundles take a while.
constexpr double VERIFY_TIMEOUT_SECONDS = 300.0;
constexpr double DESCRIBE_TIMEOUT_SECONDS = 60.0;

}  // namespace

MacTrust mac_trust_from_build() { return {app_config::MAC_TEAM_ID(), app_config::development_build()}; }

std::optional<std::string> parse_team_id(std::string_view output) {
    constexpr std::string_view prefix = "TeamIdentifier=";
    std::size_t start = 0;
    // At start == size the last line is empty and end + 1 then ends the loop, so text without a
    // final newline is read in full.
    while (start <= output.size()) {
        auto end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        const std::string_view line = output.substr(start, end - start);
        if (line.starts_with(prefix)) {
            const std::string value = trimmed(line.substr(line.find('=') + 1));
            // The first matching line decides; later ones are not looked at.
            if (value.empty() || value == "not set") return std::nullopt;
            return value;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> team_id(const fs::path& app) {
    const auto run =
        platform::run_capture({"codesign", "-dv", "--verbose=2", app.string()}, DESCRIBE_TIMEOUT_SECONDS);
    if (!run || run->timed_out) return std::nullopt;
    return parse_team_id(run->error_output);
}

std::string team_requirement(const std::string& team) {
    const bool plain = !team.empty() && team.size() <= 32 &&
                       std::all_of(team.begin(), team.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
    if (!plain) return {};
    return "anchor apple generic and certificate leaf[subject.OU] = \"" + team + "\"";
}

bool verify_mac_bundle(const fs::path& new_app, const fs::path& installed_app, const MacTrust& trust) {
    auto& log = app_logger::get_logger("updater");
    std::string team = trust.team_id;
    if (team.empty() && trust.installed_team_fallback) team = team_id(installed_app).value_or("");
    const std::string requirement = team_requirement(team);
    if (requirement.empty()) {
        log.error("No Apple team identifier to check the update against - refusing");
        return false;
    }
    // "=" marks the requirement as text rather than the path of a file holding one.
    const auto run = platform::run_capture(
        {"codesign", "--verify", "--deep", "--strict", "-R=" + requirement, new_app.string()}, VERIFY_TIMEOUT_SECONDS);
    if (!run || run->timed_out || run->status != 0) {
        const std::string errors = !run             ? "codesign could not be started"
                                   : run->timed_out ? "codesign did not finish"
                                                    : trimmed(run->error_output);
        log.error("New app failed signature check: " + errors);
        return false;
    }
    log.info("Signature OK. Team ID required=" + team + " update=" + team);
    return true;
}

}  // namespace carrowen::updater
