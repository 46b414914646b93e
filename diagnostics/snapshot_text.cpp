/*
 * Renders settings and configuration values as text lines and measures free disk space.
 * settings_lines and configuration_lines both rely on value_text, which writes JSON in a
 * Python-like notation. Values that are absent or empty become "-" in the configuration lines.
 * disk_probe is the only function here that looks outside its input, at the file system.
 */
#include "diagnostics/snapshot_text.h"

#include <array>
#include <cstdio>
#include <filesystem>

#include "base/path_text.h"

namespace carrowen::diagnostics {
namespace {

std::string fixed1(double value) {
    std::array<char, 64> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%.1f", value);
    return buffer.data();
}

// Null and empty texts, lists and objects count as unset, but false and 0 are values and show as
// "False" and "0".
std::string text_or_dash(const nlohmann::ordered_json& config, const char* key) {
    const auto it = config.find(key);
    if (it == config.end() || it->is_null()) return "-";
    if (it->is_string() && it->get<std::string>().empty()) return "-";
    if ((it->is_array() || it->is_object()) && it->empty()) return "-";
    return value_text(*it);
}

}  // namespace

std::string python_bool(bool value) { return value ? "True" : "False"; }

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

// Calls itself with `nested` set for the contents of lists and objects, so {"a": ["b", null]}
// gives {'a': ['b', None]} while a lone text stays unquoted.
std::string value_text(const nlohmann::ordered_json& value, bool nested) {
    if (value.is_boolean()) return python_bool(value.get<bool>());
    if (value.is_null()) return "None";
    if (value.is_string()) return nested ? "'" + value.get<std::string>() + "'" : value.get<std::string>();
    if (value.is_array()) {
        std::vector<std::string> items;
        for (const auto& item : value) items.push_back(value_text(item, true));
        return "[" + join(items, ", ") + "]";
    }
    if (value.is_object()) {
        std::vector<std::string> items;
        for (const auto& [key, item] : value.items()) items.push_back("'" + key + "': " + value_text(item, true));
        return "{" + join(items, ", ") + "}";
    }
    return value.dump();
}

std::vector<std::string> settings_lines(const nlohmann::ordered_json& settings) {
    std::vector<std::string> lines;
    if (!settings.is_object()) return lines;
    for (const auto& [section, values] : settings.items()) {
        if (!values.is_object()) continue;
        std::vector<std::string> pairs;
        for (const auto& [key, value] : values.items()) pairs.push_back(key + "=" + value_text(value));
        lines.push_back("Settings." + section + ": " + join(pairs, ", "));
    }
    return lines;
}

ConfigLines configuration_lines(const nlohmann::ordered_json& config) {
    ConfigLines out;
    const std::string download = config.is_object() ? text_or_dash(config, "downloadDestination") : "-";
    out.lines.push_back("Last download destination: " + download);
    out.lines.push_back("Last upload destination: " +
                        (config.is_object() ? text_or_dash(config, "uploadDestination") : std::string("-")));
    std::string sources = "-";
    if (config.is_object()) {
        // A filled list goes to value_text and an empty one keeps the "-"; a value of another type
        // goes through text_or_dash.
        const auto it = config.find("uploadSources");
        if (it != config.end() && it->is_array() && !it->empty()) sources = value_text(*it);
        else if (it != config.end() && !it->is_array()) sources = text_or_dash(config, "uploadSources");
    }
    out.lines.push_back("Last upload sources: " + sources);
    // The dash marks an unset value, so the field stays empty and the caller can skip the disk
    // probe.
    if (download != "-") out.download_destination = download;
    return out;
}

std::optional<std::string> disk_probe(const std::string& path) {
    try {
        namespace fs = std::filesystem;
        std::error_code error;
        fs::path at = path_from_text(path);
        // With the error code, exists returns false instead of throwing, so a folder that cannot
        // be checked is climbed past like a missing one. For /data/a/b with only /data there,
        // /data is measured but the line still names /data/a/b.
        while (!fs::exists(at, error)) {
            const fs::path parent = at.parent_path();
            // A root is its own parent and a relative path runs out to an empty one; without both
            // tests the loop might not end.
            if (parent.empty() || parent == at) return path + ": not found";
            at = parent;
        }
        const fs::space_info space = fs::space(at);
        constexpr double GIB = 1024.0 * 1024.0 * 1024.0;
        return path + ": " + fixed1(double(space.available) / GIB) + " GB free of " +
               fixed1(double(space.capacity) / GIB) + " GB";
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace carrowen::diagnostics
