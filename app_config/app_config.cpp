#include "app_config/app_config.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>

namespace carrowen::app_config {
namespace {

std::mutex g_lock;
BuildSettings g_current = compiled_build_settings();

}  // namespace

BuildSettings compiled_build_settings() {
    BuildSettings s;
    s.server_url = CARROWEN_SERVER_URL;
    s.dashboard_app_id = CARROWEN_DASHBOARD_APP_ID;
    s.website = CARROWEN_WEBSITE;
    s.google_api_root = CARROWEN_GOOGLE_API_ROOT;
    s.ip_echo_url = CARROWEN_IP_ECHO_URL;
    return s;
}

BuildSettings parse_build_settings(const std::string& json_text, bool honour_test_hooks) {
    BuildSettings s = compiled_build_settings();
    const auto doc = nlohmann::json::parse(json_text);
    if (!doc.is_object()) throw std::runtime_error("not a JSON object");
    auto take = [&doc](const char* key, std::string& into) {
        // A value of another type is skipped like an absent key, keeping the compiled value. The
        // contains test must come first, because operator[] on a const JSON object requires the
        // key to exist.
        if (doc.contains(key) && doc[key].is_string()) into = doc[key].get<std::string>();
    };
    take("server_url", s.server_url);
    take("dashboard_app_id", s.dashboard_app_id);
    take("website", s.website);
    take("google_api_root", s.google_api_root);
    take("ip_echo_url", s.ip_echo_url);
    if (!honour_test_hooks) return s;
    if (doc.contains("time_scale") && doc["time_scale"].is_number()) {
        const double scale = doc["time_scale"].get<double>();
        // A scale below 1, such as 0.5, is ignored and leaves the default of 1.0.
        if (scale >= 1.0) s.time_scale = scale;
    }
    take("update_system", s.update_system);
    take("app_bundle_path", s.app_bundle_path);
    take("dialog_answers", s.dialog_answers);
    return s;
}

std::string load_build_settings(const std::filesystem::path& resource_folder) {
    const auto file = resource_folder / "build_settings.json";
    BuildSettings s = compiled_build_settings();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        std::lock_guard guard(g_lock);
        g_current = s;
        return {};
    }
    try {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("cannot be opened");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The lock is not held while the file is read and parsed, so readers don't wait on the
        // disk.
        s = parse_build_settings(text, CARROWEN_TEST_HOOKS);
    } catch (const std::exception& e) {
        std::lock_guard guard(g_lock);
        // Resets to the compiled values even if an earlier load had put others in force.
        g_current = compiled_build_settings();
        return std::string("build_settings.json ignored: ") + e.what();
    }
    std::lock_guard guard(g_lock);
    g_current = s;
    return {};
}

BuildSettings build_settings() {
    std::lock_guard guard(g_lock);
    return g_current;
}

std::string MAC_TEAM_ID() { return CARROWEN_MAC_TEAM_ID; }
bool development_build() { return CARROWEN_TEST_HOOKS; }

std::string SERVER_URL() { return build_settings().server_url; }
std::string DASHBOARD_APP_ID() { return build_settings().dashboard_app_id; }

}  // namespace carrowen::app_config
