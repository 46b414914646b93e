#pragma once
// The snapshot's text pieces that depend only on their input, apart for testing.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace carrowen::diagnostics {

std::string python_bool(bool value);  // "True" / "False"
std::string join(const std::vector<std::string>& parts, const std::string& separator);

// A settings or configuration value as the snapshot writes it: True/False, digits, text
// as it is; inside a list, texts in single quotes: ['a', 'b'].
std::string value_text(const nlohmann::ordered_json& value, bool nested = false);

// "Settings.<section>: <key>=<value>, ..." per section, in stored order.
std::vector<std::string> settings_lines(const nlohmann::ordered_json& settings);

struct ConfigLines {
    std::vector<std::string> lines;    // the last download and upload places
    std::string download_destination;  // empty when unset
};
ConfigLines configuration_lines(const nlohmann::ordered_json& config);

// "<path>: <free> GB free of <total> GB" measured at the nearest existing folder at or
// above `path`; "<path>: not found" when none exists; nothing when the measure fails.
std::optional<std::string> disk_probe(const std::string& path);

}  // namespace carrowen::diagnostics
