/*
 * Answers Drive requests from a DriveStore, with one table of routes behind a single catch-all
 * HTTP handler. start() builds the table; dispatch() then finds the route, logs the request,
 * settles on a fault, checks the token and lets serve() run the handler, which turns a thrown
 * DriveApiError into an error answer. The handlers lean on files_api, media_api and UploadService
 * for the work. mutex_ guards settings, tokens, faults and the log, and is held for short spans:
 * handlers work on copies from api_context() and upload_settings().
 */
#include "tests/fakes/fake_drive.h"

#include "core/http/http_response.h"
#include "tests/fakes/connection_server.h"
#include "tests/fakes/content_range.h"
#include "tests/fakes/drive_media.h"
#include "tests/fakes/drive_store.h"
#include "tests/fakes/fake_oauth.h"
#include "tests/fakes/files_api.h"

namespace carrowen::fakes {
namespace {

using Json = nlohmann::ordered_json;

// Path patterns of the routes; ids are Drive's [A-Za-z0-9_-] (and the alias "root").
constexpr const char* FILE_PATH = "/drive/v3/files/([A-Za-z0-9_-]+)";
// The id is optional, since new files have none. When the group is absent, its capture reads as an
// empty string.
constexpr const char* UPLOAD_PATH = "/upload/drive/v3/files(?:/([A-Za-z0-9_-]+))?";

// Metadata bodies are small JSON; Drive refuses large ones too.
constexpr std::size_t MAX_METADATA_BODY = 5 * 1024 * 1024;

// A missing or unreadable number counts as 0; "1234" gives 1234.
std::uint64_t quota_number(const Json& quota, const char* name) {
    std::uint64_t value = 0;
    return parse_decimal(quota.value(name, "0"), value) ? value : 0;
}

}  // namespace

// Members are built in the order the class declares them: store_ reads options.content_dir before
// options_ moves the options away, and uploads_ comes last, when the store exists. Destruction
// runs the other way, so uploads_ goes before the store it refers to.
FakeDrive::FakeDrive(FakeOAuth* oauth, FakeDriveOptions options)
    : oauth_(oauth),
      store_(std::make_unique<DriveStore>(options.content_dir)),
      options_(std::move(options)),
      uploads_(std::make_unique<UploadService>(*store_)) {
    user_ = {{"kind", "drive#user"},
             {"displayName", "Ann Example"},
             {"me", true},
             {"permissionId", "01234567890123456789"},
             {"emailAddress", "ann@example.com"}};
    // The limit is 15 GiB (15 * 1073741824), kept as text because about.get sends it so;
    // upload_settings() turns it into a number.
    quota_ = {{"limit", "16106127360"}, {"usage", "1234"}, {"usageInDrive", "1000"}, {"usageInDriveTrash", "0"}};
    // Small answers would otherwise wait for delayed ACKs between client and server.
    server_.http().set_tcp_nodelay(true);
    // Bodies are read by the dispatcher (whole) or by the route (streamed to disk).
    auto plain = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res, nullptr); };
    // A handler with a reader is called before the body has been read, so dispatch() can pick the
    // route first and stream media rather than hold it in memory.
    auto reading = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        dispatch(req, res, &reader);
    };
    // The patterns match any path, so unknown addresses also reach dispatch() and get logged,
    // faulted and answered in Drive's error shape.
    server_.http().Get(".*", plain).Post(".*", plain).Put(".*", plain).Patch(".*", plain).Delete(".*", plain);
    server_.http().Post(".*", reading).Put(".*", reading).Patch(".*", reading).Delete(".*", reading);
}

// Derived members are already gone when this runs, so a derived fake whose routes use its own
// members has to call stop() in its own destructor.
FakeDrive::~FakeDrive() { stop(); }

void FakeDrive::start(int port) {
    {
        std::lock_guard lock(mutex_);
        // Must be done before the server starts: dispatch() reads routes_ without the lock and
        // counts on it staying unchanged while requests are served.
        routes_ = routes();  // virtual: derived fakes' routes are in by now
    }
    // Reset so that a stopped fake can start again; left true, it would tell shaped answers to end
    // early.
    stopping_ = false;
    server_.start(port);
}

void FakeDrive::stop() {
    stopping_ = true;  // ends slow answers early
    server_.stop();
}

// These tokens count even when an oauth is set: authorised() asks it first and then looks here.
void FakeDrive::accept_token(const std::string& token) {
    std::lock_guard lock(mutex_);
    tokens_.insert(token);
}

void FakeDrive::set_user(const std::string& display_name, const std::optional<std::string>& email) {
    std::lock_guard lock(mutex_);
    user_["displayName"] = display_name;
    // Without an email the key is removed, so about.get leaves the field out instead of sending
    // null.
    if (email) user_["emailAddress"] = *email;
    else user_.erase("emailAddress");
}

void FakeDrive::set_storage_quota(const std::optional<std::string>& limit, const std::string& usage) {
    std::lock_guard lock(mutex_);
    // Starts from an empty object so that an earlier limit does not survive when none is given.
    quota_ = Json::object();
    if (limit) quota_["limit"] = *limit;
    quota_["usage"] = usage;
    quota_["usageInDrive"] = usage;
    quota_["usageInDriveTrash"] = "0";
}

// `edit` runs with mutex_ held, so it must not call the fake's locking methods: the mutex is not
// recursive and the thread would block itself. content_dir is put back because the store was built
// with the old one.
void FakeDrive::configure(const std::function<void(FakeDriveOptions&)>& edit) {
    std::lock_guard lock(mutex_);
    const auto folder = options_.content_dir;
    edit(options_);
    options_.content_dir = folder;
}

// There is one hook slot: a new hook replaces the last, including one set by fail_next(), and an
// empty one turns it off. Requests that have copied the old hook still run it.
void FakeDrive::set_fault_hook(FaultHook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

void FakeDrive::fail_next(DriveFault fault, int count, std::string path_prefix) {
    // dispatch() copies the hook for each request; the shared counter makes the copies draw on the
    // same number.
    auto remaining = std::make_shared<std::atomic<int>>(count);
    set_fault_hook([=](const RecordedRequest& request) -> std::optional<DriveFault> {
        if (request.path.rfind(path_prefix, 0) != 0) return std::nullopt;
        // Hooks run on the serving threads at once: take one of the faults left, if any.
        int left = remaining->load();
        // A failed exchange reloads `left`. With one fault left and two threads, one takes 1 to 0,
        // the other then reads 0 and its request goes through.
        while (left > 0 && !remaining->compare_exchange_weak(left, left - 1)) {
        }
        if (left <= 0) return std::nullopt;
        return fault;
    });
}

// Scripted faults are kept apart from the hook, so they survive set_fault_hook() and apply to
// requests for which the hook returns nothing.
void FakeDrive::fault_nth(const RequestMatch& match, int nth, DriveFault fault) {
    std::lock_guard lock(mutex_);
    faults_.add_nth(match, nth, std::move(fault));
}

void FakeDrive::fault_nth(const std::string& method, const std::string& path_regex, int nth, DriveFault fault) {
    fault_nth(RequestMatch{method, path_regex, ""}, nth, std::move(fault));
}

void FakeDrive::fault_every(const RequestMatch& match, DriveFault fault, int times) {
    std::lock_guard lock(mutex_);
    faults_.add_every(match, std::move(fault), times);
}

void FakeDrive::fault_every(const std::string& method, const std::string& path_regex, DriveFault fault, int times) {
    fault_every(RequestMatch{method, path_regex, ""}, std::move(fault), times);
}

// Clears the script alone; a hook, fail_next() included, stays in force.
void FakeDrive::clear_faults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

void FakeDrive::expire_upload_sessions() { uploads_->expire_all(); }

std::vector<UploadSessionInfo> FakeDrive::upload_sessions() const { return uploads_->sessions(); }

// Returns a copy, safe to walk while requests keep coming in. A streamed upload is listed before
// its body arrives, and its body_length is filled in once the route has finished.
std::vector<RecordedRequest> FakeDrive::requests() const {
    std::lock_guard lock(mutex_);
    return {requests_.begin(), requests_.end()};
}

void FakeDrive::invalidate_page_tokens() {
    std::lock_guard lock(mutex_);
    // api_context() passes this number to the listing code as text, so requests from now on run
    // with a different generation from the one older page tokens were issued under.
    ++token_generation_;
}

// A snapshot: a configure() during the request does not change a context already taken. It locks
// mutex_, so callers must not hold it.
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

UploadSettings FakeDrive::upload_settings() const {
    std::lock_guard lock(mutex_);
    UploadSettings settings;
    settings.expired_status = options_.expired_session_status;
    settings.lifetime_seconds = options_.session_lifetime_seconds;
    settings.round_down_chunks = options_.round_down_chunks;
    settings.strict_chunk_multiple = options_.strict_chunk_multiple;
    settings.echo_params_in_location = options_.echo_params_in_session_address;
    settings.refuse_data_after_completion = options_.refuse_data_after_completion;
    // storage_limit is left unset when the quota has no limit, which keeps "unlimited" distinct
    // from a limit of 0.
    if (quota_.contains("limit")) settings.storage_limit = quota_number(quota_, "limit");
    settings.storage_usage = quota_number(quota_, "usage");
    return settings;
}

std::vector<FakeDrive::Route> FakeDrive::routes() {
    const std::string file_path = FILE_PATH;
    auto id = [](const Exchange& e) { return e.match[1].str(); };
    auto media = [](const RecordedRequest& r) { return r.value("alt") == "media"; };
    auto in_session = [](const RecordedRequest& r) { return r.has("upload_id"); };
    auto opening = [](const RecordedRequest& r) { return !r.has("upload_id"); };
    // Multipart requests satisfy `opening` too, so for the same method and path the multipart
    // route has to stand first in the table.
    auto multipart = [](const RecordedRequest& r) { return !r.has("upload_id") && r.value("uploadType") == "multipart"; };
    // Settings are fetched anew for each request on a session, so a configure() between two chunks
    // takes effect on the second.
    auto upload_data = [this](Exchange& e) {
        uploads_->receive(api_context(), upload_settings(), e.request, e.body, e.fault, e.response);
    };
    // The first route that fits wins, so order matters. DELETE on files/trash stands before the
    // file route, whose id pattern would accept "trash" as an id, and the alt=media download
    // stands before the plain GET on the same path.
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
         [this, id](Exchange& e) { media_api::download(*store_, e.request, id(e), e.fault, e.shaping, e.response); },
         media},
        {"GET", std::regex(file_path),
         [this, id](Exchange& e) {
             send_json(e.response, files_api::get(*store_, api_context(), e.request, id(e)));
         }},
        {"GET", std::regex(file_path + "/export"),
         [this, id](Exchange& e) {
             // The limit is copied in a small scope of its own, so the lock is free again before
             // the export begins.
             const std::uint64_t limit = [this] {
                 std::lock_guard lock(mutex_);
                 return options_.export_limit;
             }();
             media_api::export_file(*store_, e.request, id(e), limit, e.shaping, e.response);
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
        // Multipart uploads: metadata and media in one request.
        {"POST", std::regex("/upload/drive/v3/files"),
         [this](Exchange& e) { uploads_->multipart(api_context(), upload_settings(), e.request, "", e.response); },
         multipart},
        {"PATCH", std::regex(UPLOAD_PATH),
         [this, id](Exchange& e) {
             uploads_->multipart(api_context(), upload_settings(), e.request, id(e), e.response);
         },
         multipart},
        // Resumable uploads: opening a session, then data and status queries on it.
        {"POST", std::regex("/upload/drive/v3/files"),
         [this](Exchange& e) { uploads_->open(upload_settings(), e.request, "", e.response); }, opening},
        {"PATCH", std::regex(UPLOAD_PATH),
         [this, id](Exchange& e) { uploads_->open(upload_settings(), e.request, id(e), e.response); }, opening},
        {"PUT", std::regex(UPLOAD_PATH),
         [this, id](Exchange& e) { uploads_->open(upload_settings(), e.request, id(e), e.response); }, opening},
        {"PUT", std::regex(UPLOAD_PATH), upload_data, in_session, true},
        {"POST", std::regex(UPLOAD_PATH), upload_data, in_session, true},
    };
}

// Runs on several serving threads at once. The many early returns each have to leave the
// connection fit for the next request, or close or cut it.
void FakeDrive::dispatch(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
    RecordedRequest request;
    request.method = req.method;
    request.path = req.path;
    if (const auto question = req.target.find('?'); question != std::string::npos) {
        request.query = core::http::parse_query(req.target.substr(question + 1));
    }
    for (const auto& [name, value] : req.headers) request.headers.emplace_back(name, value);

    const Route* route = nullptr;
    // The match points into request.path, so that string must stay alive and unchanged until the
    // route has run.
    std::smatch match;
    for (const auto& candidate : routes_) {
        if (candidate.method == request.method && std::regex_match(request.path, match, candidate.path) &&
            (!candidate.when || candidate.when(request))) {
            route = &candidate;
            break;
        }
    }
    // Small bodies are read before anything looks at the request; media waits for its route.
    const bool streams = route && route->streams_body;
    if (!streams) {
        // No cut can apply yet: the fault is chosen later, from the request with its body in
        // place.
        RequestBody whole(reader, std::nullopt);
        try {
            request.body = whole.read_all(MAX_METADATA_BODY);
        } catch (const DriveApiError& error) {
            // The rest of the oversized body is still on the wire and would be read as the next
            // request if the connection stayed open. Such a request, like one broken off, is not
            // logged.
            ConnectionServer::close_after_answer();
            return send_json(res, error.body(), error.status);
        }
        if (whole.broken()) {
            ConnectionServer::cut_current_connection();  // the client went away mid-body
            return;
        }
        request.body_length = request.body.size();
    }

    std::size_t index = 0;
    FaultHook hook;
    {
        std::lock_guard lock(mutex_);
        // The index counts from the very first request. With a limit of 2, the third gets index 2;
        // one entry is then dropped, so it sits at 2 - 1 = 1.
        index = forgotten_requests_ + requests_.size();
        requests_.push_back(request);
        if (options_.request_log_limit > 0 && requests_.size() > options_.request_log_limit) {
            requests_.pop_front();
            ++forgotten_requests_;
        }
        hook = hook_;
    }
    // The hook is the test's own code: it runs outside the lock, free to call the fake.
    std::optional<DriveFault> fault = hook ? hook(request) : std::nullopt;
    // The hook comes first: when it returns a fault, the script is not consulted for this request.
    if (!fault) {
        std::lock_guard lock(mutex_);
        fault = faults_.decide(request);
    }
    // A body already read whole gets no reader here; a streamed one may carry a cut that makes it
    // break off while the route reads it.
    RequestBody body(streams ? reader : nullptr, fault ? fault->cut_request_after : std::nullopt);
    const auto unread_body = [&] {
        if (!body.drain()) ConnectionServer::close_after_answer();
    };
    // Error faults are answered before token and route are looked at, so they also hit requests
    // that would have ended in 401 or 404.
    if (fault && fault->is_error()) {
        unread_body();
        return send_fault(res, *fault);
    }
    // A resumable session's address is its own credential, as Google's is: its requests carry
    // no token.
    if (!request.has("upload_id") && !authorised(request, res)) return unread_body();
    // Checked after the token, so an unknown path without a valid token answers 401, not 404.
    if (!route) {
        unread_body();
        return send_error(res, 404, "notFound", "Not Found");
    }
    // A cut inside a body read whole: the request is lost unless all of it had arrived.
    if (!streams && fault && fault->cut_request_after && *fault->cut_request_after < request.body.size()) {
        ConnectionServer::cut_current_connection();
        return;
    }

    ResponseShaping shaping = fault ? fault->shaping() : ResponseShaping{};
    shaping.stopping = [this] { return stopping_.load(); };
    Exchange exchange{request, match, res, body, fault ? &*fault : nullptr, shaping};
    serve(exchange, *route);

    if (streams) {
        std::lock_guard lock(mutex_);
        // Other requests may have pushed this entry out of the log while the body was streaming;
        // then there is nothing left to update.
        if (index >= forgotten_requests_) requests_[index - forgotten_requests_].body_length = body.received();
    }
    // Whatever the route changed in the store stays changed, so the client is left not knowing
    // whether its request took effect.
    if (body.broken() || (fault && fault->cut_request_after)) {
        ConnectionServer::cut_current_connection();  // no answer reaches the client
        return;
    }
    if (streams) unread_body();
    // Media answers have no res.body, as they are already streamed with their shaping; this is for
    // JSON and other answers held in memory.
    if (shaping.active() && !res.body.empty()) {
        // Answers built whole are sent through the same shaping as media.
        const std::string type = res.get_header_value("Content-Type");
        res.headers.erase("Content-Type");
        // Taken before the body is moved into the source, after which its size can no longer be
        // relied on.
        const std::uint64_t length = res.body.size();
        send_stream(res, length, type, string_source(std::move(res.body)), shaping);
        res.body.clear();
    }
}

// A DriveApiError is the handlers' way to refuse a request from any depth; other exceptions pass
// through to the server.
void FakeDrive::serve(Exchange& exchange, const Route& route) {
    try {
        route.handle(exchange);
    } catch (const DriveApiError& error) {
        if (error.retry_after) exchange.response.set_header("Retry-After", std::to_string(*error.retry_after));
        // The handler may have set a type before it threw; it is dropped so that the error's JSON
        // type stands alone.
        exchange.response.headers.erase("Content-Type");
        send_json(exchange.response, error.body(), error.status);
    }
}

bool FakeDrive::authorised(const RecordedRequest& request, httplib::Response& res) {
    const std::string header = request.header("Authorization").value_or("");
    // The prefix must match exactly, trailing space included. Another scheme leaves the token
    // empty and is answered like a missing header, with "required" rather than "authError".
    const std::string token = header.rfind("Bearer ", 0) == 0 ? header.substr(7) : std::string();
    if (token.empty()) {
        res.set_header("WWW-Authenticate", bearer_challenge("required"));
        send_json(res, unauthorized_body("required", "Login Required."), 401);
        return false;
    }
    // Asked before mutex_ is taken, so the lock is not held during a call into the other fake.
    bool known = oauth_ && oauth_->is_valid_access_token(token);
    if (!known) {
        std::lock_guard lock(mutex_);
        known = tokens_.contains(token);
    }
    if (known) return true;
    res.set_header("WWW-Authenticate", bearer_challenge("authError"));
    send_json(res, unauthorized_body("authError", INVALID_CREDENTIALS_MESSAGE), 401);
    return false;
}

void FakeDrive::about_get(const RecordedRequest& request, httplib::Response& res) {
    const std::string fields = request.value("fields");
    // Unlike the file routes there is no default selection here: without `fields` the request ends
    // in 400 through serve().
    if (fields.empty()) {
        throw DriveApiError(400, "required", "The 'fields' parameter is required for this method.", "fields");
    }
    Json about;
    {
        std::lock_guard lock(mutex_);
        // User and quota are copied together under the lock, so an answer does not mix a half-made
        // change; the field selection then works on the copy.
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

}  // namespace carrowen::fakes
