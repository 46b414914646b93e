/*
 * Decides whether a new bundle may replace the installed one by running codesign and reading what
 * it prints. The full verification comes first, because the team identifier is only text read from
 * the bundle's description and means something only once the signature holds.
 */
#include "updater/mac_signature.h"

#include "app_logger/logger.h"
#include "platform/process_launch.h"
#include "updater/text_trim.h"

namespace carrowen::updater {

namespace {

// codesign reads the whole bundle for a deep check; large bundles take a while.
constexpr double VERIFY_TIMEOUT_SECONDS = 300.0;
constexpr double DESCRIBE_TIMEOUT_SECONDS = 60.0;

// For log lines only: "ad-hoc" stands for any absent team, also when codesign could not be run.
std::string shown(const std::optional<std::string>& team) { return team.value_or("ad-hoc"); }

}  // namespace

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
    if (!run) return std::nullopt;
    // codesign writes its description to standard error, not standard output.
    return parse_team_id(run->error_output);
}

bool verify_mac_bundle(const fs::path& new_app, const fs::path& installed_app) {
    auto& log = app_logger::get_logger("updater");
    const auto run = platform::run_capture({"codesign", "--verify", "--deep", "--strict", new_app.string()},
                                           VERIFY_TIMEOUT_SECONDS);
    if (!run || run->status != 0) {
        const std::string errors = run ? trimmed(run->error_output) : "codesign could not be started";
        log.error("New app failed signature check: " + errors);
        return false;
    }
    const auto installed_team = team_id(installed_app);
    const auto new_team = team_id(new_app);
    log.info("Signature OK. Team ID installed=" + shown(installed_team) + " update=" + shown(new_team));
    // An update without a team differs from any installed team and is refused; when the installed
    // copy has none, nothing is compared.
    if (installed_team && new_team != installed_team) {
        log.error("Update is signed by a different team (" + shown(new_team) + ") than the installed app (" +
                  shown(installed_team) + ") - refusing");
        return false;
    }
    return true;
}

}  // namespace carrowen::updater
