#pragma once
// Google Drive API v3 in-process on 127.0.0.1, answering as the wire reference describes
// (error bodies in Google's current JSON shape, int64 values as decimal text).
// Implemented so far: about.get. Further methods are added as routes in routes();
// every request passes through one dispatcher that records it, checks the Bearer token
// and applies the fault hook before the route runs.
//
// Usage in a test:
//   FakeOAuth oauth; oauth.start();
//   FakeDrive drive(&oauth); drive.start();       // tokens checked against oauth
//   build settings google_api_root = drive.base_url()
//   drive.set_fault_hook([](const RecordedRequest& r) -> std::optional<DriveFault> {...});

#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/http/http_client.h"
#include "tests/fakes/loopback_server.h"

namespace carrowen::fakes {

class FakeOAuth;

struct RecordedRequest {
    std::string method;
    std::string path;  // without the query
    core::http::Params query;
    core::http::Params headers;
    std::string body;
    std::string value(const std::string& name) const;  // query parameter, "" when absent
    std::optional<std::string> header(const std::string& name) const;
};

// An injected failure: the status with Drive's JSON error body for `reason` (or an
// HTML page), optionally with Retry-After.
struct DriveFault {
    int status = 503;
    std::string reason = "backendError";
    std::string message = "Backend Error";
    std::string domain = "global";
    std::optional<int> retry_after{};
    bool html = false;  // front-end style HTML page instead of JSON
};

// Drive's JSON error body (current shape) for the given status, reason and message.
nlohmann::ordered_json drive_error_body(int status, const std::string& reason, const std::string& message,
                                        const std::string& domain = "global");

// Picks the fields of `resource` that a `fields` selection names ("a,b(c,d),e/f", "*").
nlohmann::ordered_json select_fields(const nlohmann::ordered_json& resource, const std::string& fields);

class FakeDrive {
public:
    using FaultHook = std::function<std::optional<DriveFault>(const RecordedRequest&)>;

    // With `oauth`, only access tokens it issued are accepted; without, only tokens added
    // by accept_token().
    explicit FakeDrive(FakeOAuth* oauth = nullptr);
    virtual ~FakeDrive();

    void start();
    void stop();
    // The API root: "/drive/v3/..." and "/upload/drive/v3/..." live under it.
    std::string base_url() const { return server_.base_url(); }

    void accept_token(const std::string& token);
    void set_user(const std::string& display_name, const std::optional<std::string>& email);
    // Decimal texts as Drive sends them; an unset limit means unlimited storage.
    void set_storage_quota(const std::optional<std::string>& limit, const std::string& usage);
    // Asked for every request (after recording, before the token check); a fault it
    // returns is answered instead of the route.
    void set_fault_hook(FaultHook hook);
    // Shorthand: the next `count` requests whose path starts with `path_prefix` fail.
    void fail_next(DriveFault fault, int count = 1, std::string path_prefix = "/drive/v3/");

    std::vector<RecordedRequest> requests() const;

protected:
    struct Route {
        std::string method;
        std::regex path;
        std::function<void(const RecordedRequest&, const std::smatch&, httplib::Response&)> handle;
    };
    // The routing table, in one place; derived fakes add to it.
    virtual std::vector<Route> routes();

    static void send_json(httplib::Response& res, const nlohmann::ordered_json& body, int status = 200);
    static void send_error(httplib::Response& res, int status, const std::string& reason, const std::string& message,
                           const std::string& domain = "global");

    mutable std::mutex mutex_;  // guards the state below and that of derived fakes

private:
    void dispatch(const httplib::Request& req, httplib::Response& res);
    bool authorised(const RecordedRequest& request, httplib::Response& res);
    void about_get(const RecordedRequest& request, httplib::Response& res);
    static void send_fault(httplib::Response& res, const DriveFault& fault);

    FakeOAuth* oauth_;
    LoopbackServer server_{"fake-drive"};
    std::vector<Route> routes_;
    std::set<std::string> tokens_;
    nlohmann::ordered_json user_;
    nlohmann::ordered_json quota_;
    FaultHook hook_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace carrowen::fakes
