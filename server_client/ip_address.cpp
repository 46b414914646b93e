#include "server_client/ip_address.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/http/http_client.h"
#include "core/http/server_json.h"

namespace carrowen::server_client {

std::string get_ip_address(const std::string& echo_url, std::stop_token stop) {
    namespace http = core::http;
    if (!echo_url.empty()) {
        try {
            http::Request request;
            request.url = http::build_url(echo_url, {{"format", "json"}});
            request.connect_timeout = std::chrono::seconds(5);
            request.read_timeout = std::chrono::seconds(5);
            request.total_timeout_seconds = 5;
            request.stop = stop;
            const auto response = http::thread_session("dashboard").perform(request);
            if (response.status == 200) {
                const auto answer = http::parse_server_json(response.body);
                if (answer.is_object()) {
                    const auto ip = answer.find("ip");
                    if (ip != answer.end() && ip->is_string() && !ip->get<std::string>().empty())
                        return ip->get<std::string>();
                }
            }
        } catch (const http::RequestCancelled&) {
            throw;
        } catch (...) {
            // Any failure falls back to the local route.
        }
    }
    return local_route_address();
}

}  // namespace carrowen::server_client
