#include "updater_logic/update_check.h"

#include <cstdio>

#include "app_config/app_config.h"
#include "core/http/http_client.h"
#include "core/http/server_json.h"

namespace carrowen::updater_logic {

namespace http = core::http;

std::string get_platform_string() {
#ifdef _WIN32
    return "windows";
#else
    return "mac";
#endif
}

// Not interchangeable with get_platform_string: that one goes into the server query, and the
// spellings differ ("mac" against "Darwin").
std::string system_name() {
#if defined(_WIN32)
    return "Windows";
#elif defined(__APPLE__)
    return "Darwin";
#else
    return "Linux";
#endif
}

UpdateEndpoints endpoints_from_build_settings() {
    const auto settings = app_config::build_settings();
    return {settings.server_url, settings.dashboard_app_id};
}

std::optional<nlohmann::json> check_for_update(const std::string& current_version,
                                               const std::optional<std::string>& device_id,
                                               const std::optional<UpdateEndpoints>& endpoints,
                                               std::stop_token stop) {
    const UpdateEndpoints where = endpoints ? *endpoints : endpoints_from_build_settings();
    if (where.app_id.empty()) return std::nullopt;
    http::Params query = {{"current_version", current_version}, {"platform", get_platform_string()}};
    if (device_id && !device_id->empty()) query.emplace_back("device_id", *device_id);

    http::Request request;
    request.url = http::build_url(where.server_url + "/updates/" + http::encode_path_segment(where.app_id), query);
    request.connect_timeout = std::chrono::seconds(CHECK_TIMEOUT_SECONDS);
    request.read_timeout = std::chrono::seconds(CHECK_TIMEOUT_SECONDS);
    request.total_timeout_seconds = CHECK_TIMEOUT_SECONDS;
    request.stop = std::move(stop);
    try {
        const auto response = http::thread_session("updates").perform(request);
        if (response.status != 200) return std::nullopt;
        auto answer = http::parse_server_json(response.body);
        if (!answer.is_object()) throw std::runtime_error("the answer is not a JSON object");
        const auto offered = answer.find("update_available");
        if (offered == answer.end() || !offered->is_boolean() || !offered->get<bool>()) return std::nullopt;
        return answer;
    } catch (const http::RequestCancelled&) {
        return std::nullopt;
    } catch (const std::exception& e) {
        std::printf("Error checking for updates: %s\n", e.what());
        std::fflush(stdout);
        return std::nullopt;
    }
}

}  // namespace carrowen::updater_logic
