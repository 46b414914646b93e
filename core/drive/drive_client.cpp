// Drive v3 metadata calls: https://developers.google.com/drive/api/reference/rest/v3
// Error bodies follow Google's JSON error format ({"error": {"code", "message",
// "errors": [{"reason", ...}], "status"}}); front ends may answer with HTML instead.

#include "core/drive/drive_client.h"

#include "app_config/app_config.h"
#include "core/http/server_json.h"

namespace carrowen::core::drive {
namespace {

constexpr size_t BODY_EXCERPT = 200;  // how much of a non-JSON body a message shows

// Google's own message comes first, as in "HTTP 403: Rate Limit Exceeded", then the start of the
// body, then the bare status.
std::string error_text(long status, const std::string& google_message, const std::string& body) {
    std::string text = "HTTP " + std::to_string(status);
    if (!google_message.empty()) return text + ": " + google_message;
    if (!body.empty()) return text + ": " + body.substr(0, BODY_EXCERPT);
    return text;
}

// Anything unexpected gives an empty text, so an oddly shaped error body cannot throw while an
// error is being reported.
std::string text_at(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Ids go into the path as one segment each, dot-only ids included.
std::string path_segment(const std::string& id) { return http::encode_path_segment(id); }

}  // namespace

// The base class is initialised before the members, so its text is built from `google_message` and
// `body` before they are moved away.
DriveHttpError::DriveHttpError(long status, std::string body, std::string google_message, std::string reason,
                               std::optional<std::string> retry_after, SourceLocation where)
    : carrowen::Error(error_text(status, google_message, body), where),
      status_(status),
      body_(std::move(body)),
      google_message_(std::move(google_message)),
      reason_(std::move(reason)),
      retry_after_(std::move(retry_after)) {}

DriveHttpError drive_http_error(const http::HttpResponse& response) {
    std::string message;
    std::string reason;
    const auto parsed = http::parse_server_json_or_discarded(response.body);
    // An HTML body is no object and skips this block; the exception then shows an excerpt of it.
    if (parsed.is_object() && parsed.contains("error")) {
        const auto& error = parsed["error"];
        message = text_at(error, "message");
        if (error.is_object() && error.contains("errors") && error["errors"].is_array() && !error["errors"].empty()) {
            // The first entry's reason is the more exact one; the general status, such as
            // "PERMISSION_DENIED", is used only when there is none.
            reason = text_at(error["errors"][0], "reason");
        }
        if (reason.empty()) reason = text_at(error, "status");
    }
    return DriveHttpError(response.status, response.body, message, reason, response.header("Retry-After"));
}

DriveClient::DriveClient(http::HttpSession& session, TokenProvider token_provider, std::string api_root)
    : session_(session),
      token_provider_(std::move(token_provider)),
      api_root_(api_root.empty() ? app_config::build_settings().google_api_root : std::move(api_root)) {
    while (!api_root_.empty() && api_root_.back() == '/') api_root_.pop_back();
}

// Every Drive method ends here. `path` must already be encoded, and a null `body` sends neither
// content nor Content-Type.
Json DriveClient::call(const std::string& method, const std::string& path, const Params& params, const Json* body) {
    http::Request request;
    request.method = method;
    request.url = http::build_url(api_root_ + "/drive/v3/" + path, params);
    // Kept for the 401 case, where on_unauthorized must learn which token was refused.
    const std::string token = token_provider_();
    // Authorization has to stay the first header: the retry below overwrites headers[0].
    request.headers = {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json; charset=UTF-8");
        request.body = body->dump();
    }
    request.connect_timeout = connect_timeout;
    request.read_timeout = read_timeout;

    http::HttpResponse response = session_.perform(request);
    // One retry at most, and only when on_unauthorized returns true; the provider is then asked
    // again for a token. A second 401 is thrown like any other error.
    if (response.status == 401 && on_unauthorized && on_unauthorized(token)) {
        request.headers[0].second = "Bearer " + token_provider_();
        response = session_.perform(request);
    }
    if (response.status >= 400) throw drive_http_error(response);
    // An empty body is a proper answer only to a 204 or a DELETE. An empty 200 to a GET falls
    // through and is reported as unreadable.
    if (response.body.empty() && (response.status == 204 || method == "DELETE")) return Json::object();
    Json parsed = http::parse_server_json_or_discarded(response.body);
    if (!parsed.is_object()) {
        // The path is cut at its first slash, so "files/abc" is named as "files" and the id stays
        // out of the message.
        throw DriveResponseError("Drive sent an unreadable answer (HTTP " + std::to_string(response.status) +
                                 ", " + std::to_string(response.body.size()) + " bytes) to " + method + " " +
                                 path.substr(0, path.find('/')));
    }
    return parsed;
}

// Drive refuses this call without `fields`, so it is a required argument here.
Json DriveClient::about_get(const std::string& fields) { return call("GET", "about", {{"fields", fields}}, nullptr); }

Json DriveClient::files_list(const Params& params) { return call("GET", "files", params, nullptr); }

Json DriveClient::files_get(const std::string& file_id, const Params& params) {
    return call("GET", "files/" + path_segment(file_id), params, nullptr);
}

// The pointer is never null, so even empty metadata goes out as a JSON body.
Json DriveClient::files_create(const Json& metadata, const Params& params) {
    return call("POST", "files", params, &metadata);
}

// PATCH changes only the fields present in `metadata`; the others keep their values.
Json DriveClient::files_update(const std::string& file_id, const Json& metadata, const Params& params) {
    return call("PATCH", "files/" + path_segment(file_id), params, &metadata);
}

// Deletes for good, past the trash. Drive's empty answer comes back as an empty object.
Json DriveClient::files_delete(const std::string& file_id, const Params& params) {
    return call("DELETE", "files/" + path_segment(file_id), params, nullptr);
}

Json DriveClient::drives_list(const Params& params) { return call("GET", "drives", params, nullptr); }

Json DriveClient::drives_get(const std::string& drive_id, const Params& params) {
    return call("GET", "drives/" + path_segment(drive_id), params, nullptr);
}

}  // namespace carrowen::core::drive
