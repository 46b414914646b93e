#include "tests/fakes/fake_drive.h"

#include <map>

#include "core/http/http_response.h"
#include "tests/fakes/fake_oauth.h"

namespace carrowen::fakes {
namespace {

using Json = nlohmann::ordered_json;

const char* rpc_status(int status) {
    switch (status) {
        case 400: return "INVALID_ARGUMENT";
        case 401: return "UNAUTHENTICATED";
        case 403: return "PERMISSION_DENIED";
        case 404: return "NOT_FOUND";
        case 429: return "RESOURCE_EXHAUSTED";
        case 500: return "INTERNAL";
        case 503: return "UNAVAILABLE";
        default: return "UNKNOWN";
    }
}

// A fields selection as a tree: name -> sub-selection (empty: the whole value).
struct Selection {
    std::map<std::string, Selection> children;
};

void parse_selection(std::string_view text, size_t& pos, Selection& into) {
    std::string name;
    auto flush = [&](Selection** last) {
        // "a/b/c" nests like "a(b(c))".
        Selection* node = &into;
        std::string_view rest = name;
        while (!rest.empty()) {
            const auto slash = rest.find('/');
            node = &node->children[std::string(rest.substr(0, slash))];
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        }
        name.clear();
        if (last) *last = node;
    };
    while (pos < text.size()) {
        const char c = text[pos++];
        if (c == ' ') continue;
        if (c == ',') {
            if (!name.empty()) flush(nullptr);
        } else if (c == '(') {
            Selection* node = nullptr;
            flush(&node);
            parse_selection(text, pos, *node);
        } else if (c == ')') {
            break;
        } else {
            name += c;
        }
    }
    if (!name.empty()) flush(nullptr);
}

Json pick(const Json& value, const Selection& selection) {
    if (selection.children.empty() || selection.children.contains("*")) return value;
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& item : value) out.push_back(pick(item, selection));
        return out;
    }
    if (!value.is_object()) return value;
    Json out = Json::object();
    for (const auto& [key, item] : value.items()) {
        if (const auto found = selection.children.find(key); found != selection.children.end()) {
            out[key] = pick(item, found->second);
        }
    }
    return out;
}

}  // namespace

Json drive_error_body(int status, const std::string& reason, const std::string& message, const std::string& domain) {
    return {{"error",
             {{"code", status},
              {"message", message},
              {"errors", Json::array({{{"message", message}, {"domain", domain}, {"reason", reason}}})},
              {"status", rpc_status(status)}}}};
}

Json select_fields(const Json& resource, const std::string& fields) {
    Selection selection;
    size_t pos = 0;
    parse_selection(fields, pos, selection);
    return pick(resource, selection);
}

std::string RecordedRequest::value(const std::string& name) const {
    for (const auto& [key, v] : query) {
        if (key == name) return v;
    }
    return {};
}

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, v] : headers) {
        if (core::http::header_name_equal(key, name)) return v;
    }
    return std::nullopt;
}

FakeDrive::FakeDrive(FakeOAuth* oauth) : oauth_(oauth) {
    user_ = {{"kind", "drive#user"},
             {"displayName", "Ann Example"},
             {"me", true},
             {"permissionId", "01234567890123456789"},
             {"emailAddress", "ann@example.com"}};
    quota_ = {{"limit", "16106127360"}, {"usage", "1234"}, {"usageInDrive", "1000"}, {"usageInDriveTrash", "0"}};
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
    server_.http().Get(".*", handler).Post(".*", handler).Put(".*", handler).Patch(".*", handler).Delete(".*", handler);
}

FakeDrive::~FakeDrive() { stop(); }

void FakeDrive::start() {
    {
        std::lock_guard lock(mutex_);
        routes_ = routes();  // virtual: derived fakes' routes are in by now
    }
    server_.start();
}

void FakeDrive::stop() { server_.stop(); }

void FakeDrive::accept_token(const std::string& token) {
    std::lock_guard lock(mutex_);
    tokens_.insert(token);
}

void FakeDrive::set_user(const std::string& display_name, const std::optional<std::string>& email) {
    std::lock_guard lock(mutex_);
    user_["displayName"] = display_name;
    if (email) user_["emailAddress"] = *email;
    else user_.erase("emailAddress");
}

void FakeDrive::set_storage_quota(const std::optional<std::string>& limit, const std::string& usage) {
    std::lock_guard lock(mutex_);
    quota_ = Json::object();
    if (limit) quota_["limit"] = *limit;
    quota_["usage"] = usage;
    quota_["usageInDrive"] = usage;
    quota_["usageInDriveTrash"] = "0";
}

void FakeDrive::set_fault_hook(FaultHook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

void FakeDrive::fail_next(DriveFault fault, int count, std::string path_prefix) {
    auto remaining = std::make_shared<int>(count);
    set_fault_hook([=](const RecordedRequest& request) -> std::optional<DriveFault> {
        if (*remaining <= 0 || request.path.rfind(path_prefix, 0) != 0) return std::nullopt;
        --*remaining;  // the hook runs under the fake's lock
        return fault;
    });
}

std::vector<RecordedRequest> FakeDrive::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<FakeDrive::Route> FakeDrive::routes() {
    return {
        {"GET", std::regex("/drive/v3/about"),
         [this](const RecordedRequest& r, const std::smatch&, httplib::Response& res) { about_get(r, res); }},
    };
}

void FakeDrive::dispatch(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest request;
    request.method = req.method;
    request.path = req.path;
    if (const auto question = req.target.find('?'); question != std::string::npos) {
        request.query = core::http::parse_query(req.target.substr(question + 1));
    }
    for (const auto& [name, value] : req.headers) request.headers.emplace_back(name, value);
    request.body = req.body;

    std::optional<DriveFault> fault;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (hook_) fault = hook_(request);
    }
    if (fault) return send_fault(res, *fault);
    if (!authorised(request, res)) return;

    for (const auto& route : routes_) {
        std::smatch match;
        if (route.method == request.method && std::regex_match(request.path, match, route.path)) {
            return route.handle(request, match, res);
        }
    }
    send_error(res, 404, "notFound", "Not Found");
}

bool FakeDrive::authorised(const RecordedRequest& request, httplib::Response& res) {
    const std::string header = request.header("Authorization").value_or("");
    const std::string token = header.rfind("Bearer ", 0) == 0 ? header.substr(7) : std::string();
    if (token.empty()) {
        send_error(res, 401, "required", "Login Required.");
        return false;
    }
    bool known = oauth_ && oauth_->is_valid_access_token(token);
    if (!known) {
        std::lock_guard lock(mutex_);
        known = tokens_.contains(token);
    }
    if (known) return true;
    res.set_header("WWW-Authenticate", R"(Bearer realm="https://accounts.google.com/", error="invalid_token")");
    Json body = drive_error_body(401, "authError",
                                 "Request had invalid authentication credentials. Expected OAuth 2 access token, "
                                 "login cookie or other valid authentication credential. See "
                                 "https://developers.google.com/identity/sign-in/web/devconsole-project.");
    auto& item = body["error"]["errors"][0];
    item["message"] = "Invalid Credentials";
    item["location"] = "Authorization";
    item["locationType"] = "header";
    send_json(res, body, 401);
    return false;
}

void FakeDrive::about_get(const RecordedRequest& request, httplib::Response& res) {
    const std::string fields = request.value("fields");
    if (fields.empty()) return send_error(res, 400, "required", "The 'fields' parameter is required for this method.");
    Json about;
    {
        std::lock_guard lock(mutex_);
        about = {{"kind", "drive#about"}, {"user", user_}, {"storageQuota", quota_}};
    }
    send_json(res, select_fields(about, fields));
}

void FakeDrive::send_json(httplib::Response& res, const Json& body, int status) {
    res.status = status;
    res.set_content(body.dump(1), "application/json; charset=UTF-8");
}

void FakeDrive::send_error(httplib::Response& res, int status, const std::string& reason, const std::string& message,
                           const std::string& domain) {
    send_json(res, drive_error_body(status, reason, message, domain), status);
}

void FakeDrive::send_fault(httplib::Response& res, const DriveFault& fault) {
    if (fault.retry_after) res.set_header("Retry-After", std::to_string(*fault.retry_after));
    if (fault.html) {
        res.status = fault.status;
        res.set_content("<!DOCTYPE html><html><title>Error " + std::to_string(fault.status) +
                            "!!1</title><p>That's an error.</p></html>",
                        "text/html; charset=UTF-8");
        return;
    }
    send_error(res, fault.status, fault.reason, fault.message, fault.domain);
}

}  // namespace carrowen::fakes
