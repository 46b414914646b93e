#include "tests/fakes/fake_drive.h"

#include "core/http/http_response.h"
#include "tests/fakes/drive_store.h"
#include "tests/fakes/fake_oauth.h"
#include "tests/fakes/files_api.h"

namespace carrowen::fakes {
namespace {

using Json = nlohmann::ordered_json;

// Path patterns of the routes; ids are Drive's [A-Za-z0-9_-] (and the alias "root").
constexpr const char* FILE_PATH = "/drive/v3/files/([A-Za-z0-9_-]+)";

}  // namespace

FakeDrive::FakeDrive(FakeOAuth* oauth, FakeDriveOptions options)
    : oauth_(oauth), store_(std::make_unique<DriveStore>(options.content_dir)), options_(std::move(options)) {
    user_ = {{"kind", "drive#user"},
             {"displayName", "Ann Example"},
             {"me", true},
             {"permissionId", "01234567890123456789"},
             {"emailAddress", "ann@example.com"}};
    quota_ = {{"limit", "16106127360"}, {"usage", "1234"}, {"usageInDrive", "1000"}, {"usageInDriveTrash", "0"}};
    // Small answers would otherwise wait for delayed ACKs between client and server.
    server_.http().set_tcp_nodelay(true);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
    server_.http().Get(".*", handler).Post(".*", handler).Put(".*", handler).Patch(".*", handler).Delete(".*", handler);
}

FakeDrive::~FakeDrive() { stop(); }

void FakeDrive::start(int port) {
    {
        std::lock_guard lock(mutex_);
        routes_ = routes();  // virtual: derived fakes' routes are in by now
    }
    server_.start(port);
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

void FakeDrive::configure(const std::function<void(FakeDriveOptions&)>& edit) {
    std::lock_guard lock(mutex_);
    const auto folder = options_.content_dir;
    edit(options_);
    options_.content_dir = folder;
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

void FakeDrive::invalidate_page_tokens() {
    std::lock_guard lock(mutex_);
    ++token_generation_;
}

ApiContext FakeDrive::api_context() const {
    std::lock_guard lock(mutex_);
    ApiContext context;
    context.resource.me = user_;
    context.resource.workspace_files_have_size = options_.workspace_files_have_size;
    context.list.query.name_equals_case_sensitive = options_.name_equals_case_sensitive;
    context.list.page_cap = options_.page_cap;
    context.list.token_generation = std::to_string(token_generation_);
    return context;
}

std::vector<FakeDrive::Route> FakeDrive::routes() {
    const std::string file_path = FILE_PATH;
    auto id = [](const Exchange& e) { return e.match[1].str(); };
    return {
        {"GET", std::regex("/drive/v3/about"), [this](Exchange& e) { about_get(e.request, e.response); }},
        {"GET", std::regex("/drive/v3/files"),
         [this](Exchange& e) { send_json(e.response, files_api::list(*store_, api_context(), e.request)); }},
        {"POST", std::regex("/drive/v3/files"),
         [this](Exchange& e) { send_json(e.response, files_api::create(*store_, api_context(), e.request)); }},
        {"DELETE", std::regex("/drive/v3/files/trash"),
         [this](Exchange& e) {
             files_api::empty_trash(*store_);
             e.response.status = 204;
         }},
        {"GET", std::regex(file_path),
         [this, id](Exchange& e) {
             send_json(e.response, files_api::get(*store_, api_context(), e.request, id(e)));
         }},
        {"PATCH", std::regex(file_path),
         [this, id](Exchange& e) {
             send_json(e.response, files_api::update(*store_, api_context(), e.request, id(e)));
         }},
        {"DELETE", std::regex(file_path),
         [this, id](Exchange& e) {
             files_api::remove(*store_, e.request, id(e));
             e.response.status = 204;
         }},
        {"GET", std::regex("/drive/v3/drives"),
         [this](Exchange& e) { send_json(e.response, files_api::drives_list(*store_, api_context(), e.request)); }},
        {"GET", std::regex("/drive/v3/drives/([A-Za-z0-9_-]+)"),
         [this, id](Exchange& e) { send_json(e.response, files_api::drives_get(*store_, e.request, id(e))); }},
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
    request.body_length = req.body.size();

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
            Exchange exchange{request, match, res};
            try {
                route.handle(exchange);
            } catch (const DriveApiError& error) {
                send_json(res, error.body(), error.status);
            }
            return;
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
    if (fields.empty()) {
        throw DriveApiError(400, "required", "The 'fields' parameter is required for this method.", "fields");
    }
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
