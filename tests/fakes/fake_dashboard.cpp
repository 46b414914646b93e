#include "tests/fakes/fake_dashboard.h"

#include <map>

#include "base/clock.h"
#include "tests/fakes/dashboard_page.h"

namespace carrowen::fakes {

// Matching is exact and case-sensitive. An unknown name gives nullopt, which /control/mode turns
// into a 400 while leaving the mode as it was.
std::optional<DashboardMode> dashboard_mode_from_name(const std::string& name) {
    if (name == "normal") return DashboardMode::normal;
    if (name == "error_500") return DashboardMode::error_500;
    if (name == "html") return DashboardMode::html;
    if (name == "half_json") return DashboardMode::half_json;
    if (name == "slow") return DashboardMode::slow;
    if (name == "silent") return DashboardMode::silent;
    if (name == "huge") return DashboardMode::huge;
    if (name == "drip") return DashboardMode::drip;
    if (name == "deep_json") return DashboardMode::deep_json;
    return std::nullopt;
}

FakeDashboard::FakeDashboard(std::string app_id) : app_id_(std::move(app_id)), server_("fake-dashboard") {
    auto& http = server_.http();
    http.Post("/api/devices/status", [this](const auto& req, auto& res) {
        record(req);
        if (misbehave(res)) return;
        res.set_content(R"({"success": true})", "application/json");
    });
    http.Get(R"(/api/logs/check/([^/]+))", [this](const auto& req, auto& res) {
        record(req);
        // Checked before the mode, so a wrong app id gets this 404 even while the server is set to
        // answer badly. The request has been recorded by then.
        if (req.matches[1] != app_id_) {
            res.status = 404;
            res.set_content(R"({"error": "unknown app"})", "application/json");
            return;
        }
        // Has to come before check_answer(), which uses up the pending log request: a spoiled
        // answer thus leaves it for a later check.
        if (misbehave(res)) return;
        res.set_content(check_answer().dump(), "application/json");
    });
    http.Post("/api/logs/submit", [this](const auto& req, auto& res) {
        record(req);
        if (misbehave(res)) return;
        res.set_content(R"({"success": true})", "application/json");
    });
    // Uses its own mode and is not recorded, so received() and wait_for() never see these
    // requests.
    http.Get("/ip", [this](const auto&, auto& res) {
        {
            std::unique_lock guard(lock_);
            if (misbehave_as(ip_mode_, res, guard)) return;
        }
        res.set_content(nlohmann::json{{"ip", FAKE_ECHO_IP}}.dump(), "application/json");
    });
    http.Post("/control/request-log", [this](const auto& req, auto& res) {
        // Starts as plain text and is replaced only if parsing succeeds: log_id=42 becomes the
        // number 42, while log_id=abc throws and stays the string "abc".
        nlohmann::json id = req.get_param_value("log_id");
        try {
            id = nlohmann::json::parse(req.get_param_value("log_id"));
        } catch (...) {
            // Not JSON: sent as text.
        }
        std::optional<std::string> type;
        // A missing type stays nullopt, so the check answer has no "type" key; an empty one is
        // kept and sent as "".
        if (req.has_param("type")) type = req.get_param_value("type");
        request_log(id, type);
        res.set_content("{}", "application/json");
    });
    http.Post("/control/block", [this](const auto&, auto& res) {
        set_blocked(true);
        res.set_content("{}", "application/json");
    });
    http.Post("/control/unblock", [this](const auto&, auto& res) {
        set_blocked(false);
        res.set_content("{}", "application/json");
    });
    http.Post("/control/mode", [this](const auto& req, auto& res) {
        const auto mode = dashboard_mode_from_name(req.get_param_value("name"));
        if (!mode) {
            res.status = 400;
            return;
        }
        set_mode(*mode);
        res.set_content("{}", "application/json");
    });
    add_update_routes();
    http.Get("/control", [](const auto&, auto& res) { res.set_content(dashboard_control_page(), "text/html"); });
    http.Get("/control/devices", [this](const auto&, auto& res) { res.set_content(overview().dump(), "application/json"); });
    http.Get("/control/received", [this](const auto&, auto& res) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& r : received())
            out.push_back({{"method", r.method}, {"path", r.path}, {"query", r.query}, {"body", r.body}});
        res.set_content(out.dump(), "application/json");
    });
}

// The route handlers hold `this`, so the server is stopped before the members they use are
// destroyed.
FakeDashboard::~FakeDashboard() { stop(); }

void FakeDashboard::start(int port) {
    {
        // Clears the flag a previous stop() left set; otherwise slow and silent answers would give
        // up at once after a restart.
        std::lock_guard guard(lock_);
        closing_ = false;
    }
    server_.start(port);
}

void FakeDashboard::stop() {
    {
        // The flag is set under the lock so a waiting handler cannot miss it, and the lock is
        // released before server_.stop() because a woken handler needs it again to finish.
        std::lock_guard guard(lock_);
        closing_ = true;
    }
    changed_.notify_all();  // slow and silent answers give up
    server_.stop();
}

std::string FakeDashboard::server_url() const { return server_.base_url() + "/api"; }
std::string FakeDashboard::ip_echo_url() const { return server_.base_url() + "/ip"; }

void FakeDashboard::request_log(nlohmann::json log_id, std::optional<std::string> type) {
    std::lock_guard guard(lock_);
    // There is one slot: a second request made before the next log check replaces the first.
    pending_log_id_ = std::move(log_id);
    pending_type_ = std::move(type);
}

void FakeDashboard::set_blocked(bool blocked) {
    std::lock_guard guard(lock_);
    blocked_ = blocked;
}

void FakeDashboard::set_mode(DashboardMode mode) {
    {
        std::lock_guard guard(lock_);
        mode_ = mode;
    }
    // Releases answers held by silent mode. A slow answer keeps waiting, since its condition looks
    // only at closing_.
    changed_.notify_all();
}

void FakeDashboard::set_slow_seconds(double seconds) {
    std::lock_guard guard(lock_);
    slow_seconds_ = seconds;
}

void FakeDashboard::record(const httplib::Request& req) {
    DashboardRequest entry;
    entry.at = clock::now();
    entry.method = req.method;
    entry.path = req.path;
    entry.content_type = req.get_header_value("Content-Type");
    // Parameter values go in decoded. For update checks the line is replaced below by a fixed
    // order of keys, with device_id only when it was sent.
    if (req.has_param("device_id")) entry.query = req.get_param_value("device_id");
    if (req.path.rfind("/api/updates/", 0) == 0) {
        entry.query = "current_version=" + req.get_param_value("current_version") +
                      "&platform=" + req.get_param_value("platform") +
                      (req.has_param("device_id") ? "&device_id=" + req.get_param_value("device_id") : "");
    }
    if (!req.body.empty()) {
        try {
            entry.body = nlohmann::json::parse(req.body);
        } catch (...) {
            entry.body = req.body;  // kept as text so a test sees what came
        }
    }
    {
        // Parsing is done before taking the lock, which covers just the append. The notification
        // then lets wait_for() count again.
        std::lock_guard guard(lock_);
        received_.push_back(std::move(entry));
    }
    changed_.notify_all();
}

// Takes lock_ itself, so code already holding it must read closing_ directly. The streaming
// callbacks can call this because they run after the handler has returned and released the lock.
bool FakeDashboard::closing() const {
    std::lock_guard guard(lock_);
    return closing_;
}

void FakeDashboard::set_ip_mode(DashboardMode mode) {
    std::lock_guard guard(lock_);
    ip_mode_ = mode;
}

bool FakeDashboard::misbehave(httplib::Response& res) {
    std::unique_lock guard(lock_);
    return misbehave_as(mode_, res, guard);
}

// The caller passes `guard` holding lock_; the waiting modes need it for the condition variable.
// True means the handler must return without adding its normal answer.
bool FakeDashboard::misbehave_as(DashboardMode mode, httplib::Response& res, std::unique_lock<std::mutex>& guard) {
    switch (mode) {
        case DashboardMode::huge:
            res.set_chunked_content_provider("application/json", [this, sent = std::size_t{0}](
                                                                      std::size_t, httplib::DataSink& sink) mutable {
                static const std::string piece(1024 * 1024, ' ');
                // `sent` belongs to one response, so each gets up to 800 pieces of 1 MiB.
                // Returning false then breaks off the body without a proper end.
                if (closing() || sent >= 800u * 1024 * 1024) return false;
                sent += piece.size();
                return sink.write(piece.data(), piece.size());
            });
            return true;
        case DashboardMode::drip:
            res.set_chunked_content_provider("application/json", [this](std::size_t, httplib::DataSink& sink) {
                if (!sink.write("{\"is_blo    ", 12)) return false;
                return clock::sleep_for(2.0, [this] { return closing(); });
            });
            return true;
        case DashboardMode::deep_json: {
            const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
            res.set_content(R"({"update_available": true, "version": "9.9.9", "is_blocked": false, "log_requested": true, "log_id": )" +
                                deep + "}",
                            "application/json");
            return true;
        }
        case DashboardMode::normal:
            return false;
        case DashboardMode::error_500:
            res.status = 500;
            res.set_content(R"({"error": "internal"})", "application/json");
            return true;
        case DashboardMode::html:
            res.set_content("<!DOCTYPE html><html><body><h1>Maintenance</h1></body></html>", "text/html");
            return true;
        case DashboardMode::half_json:
            // Cut inside a key, so a client that parses strictly must reject it although
            // "is_blocked": true is already readable.
            res.set_content(R"({"is_blocked": true, "log_requ)", "application/json");
            return true;
        case DashboardMode::slow: {
            // Read once while locked, so a later set_slow_seconds() affects only answers that
            // start after it. When the time runs out closing_ is false and the normal answer
            // follows; on shutdown it is true and the handler returns with no body.
            const double seconds = slow_seconds_;
            clock::wait_real(changed_, guard, seconds, {}, [this] { return closing_; });
            return closing_;
        }
        case DashboardMode::silent:
            // Never answers while silent; gives up only when the server closes or the mode changes.
            clock::wait_real(changed_, guard, -1, {}, [this] { return closing_ || mode_ != DashboardMode::silent; });
            return true;
    }
    return false;
}

nlohmann::json FakeDashboard::overview() const {
    // One row per device id, from its latest status report.
    std::map<std::string, nlohmann::json> devices;
    nlohmann::json logs = nlohmann::json::array();
    for (const auto& r : received()) {
        if (!r.body.is_object()) continue;
        const auto id = r.body.value("device_id", std::string());
        if (r.path == "/api/devices/status") {
            // A new id yields a null row, so the count starts at 0. It is read before the new body
            // overwrites the row: with "reports" at 2, the next status replaces all fields and
            // sets 3.
            auto& row = devices[id];
            const int reports = row.is_object() ? row.value("reports", 0) : 0;
            row = r.body;
            row["reports"] = reports + 1;
        } else if (r.path == "/api/logs/submit") {
            logs.push_back({{"device_id", id}, {"log_id", r.body.value("log_id", nlohmann::json())},
                            {"type", r.body.value("type", std::string())},
                            {"content", r.body.value("content", std::string())}});
        }
    }
    nlohmann::json rows = nlohmann::json::array();
    for (auto& [id, row] : devices) rows.push_back(std::move(row));
    // Taken only here because received() above locks the same non-recursive mutex; locking earlier
    // would deadlock.
    std::lock_guard guard(lock_);
    return {{"blocked", blocked_}, {"devices", rows}, {"logs", logs}};
}

// Reading and clearing happen under one lock, so of two simultaneous checks only one gets the log
// request. The next answers log_requested false, without log_id or type.
nlohmann::json FakeDashboard::check_answer() {
    std::lock_guard guard(lock_);
    nlohmann::json answer = {{"is_blocked", blocked_}, {"log_requested", pending_log_id_.has_value()}};
    if (pending_log_id_) {
        answer["log_id"] = *pending_log_id_;
        if (pending_type_) answer["type"] = *pending_type_;
        pending_log_id_.reset();
        pending_type_.reset();
    }
    return answer;
}

// Returns a copy, so callers can loop over it while handlers keep appending.
std::vector<DashboardRequest> FakeDashboard::received() const {
    std::lock_guard guard(lock_);
    return received_;
}

std::vector<DashboardRequest> FakeDashboard::received(const std::string& path_prefix) const {
    std::vector<DashboardRequest> out;
    // The entries are moved out of the temporary copy, so received_ itself stays intact. Searching
    // with rfind from position 0 is a prefix test, and an empty prefix matches everything.
    for (auto& r : received())
        if (r.path.rfind(path_prefix, 0) == 0) out.push_back(std::move(r));
    return out;
}

// Requests recorded before the call count too: after two log checks, waiting for one more means
// passing 3. The condition reads received_ directly because the lock is already held.
bool FakeDashboard::wait_for(const std::string& path_prefix, std::size_t count, double real_seconds) const {
    std::unique_lock guard(lock_);
    return clock::wait_real(changed_, guard, real_seconds, {}, [&] {
        std::size_t seen = 0;
        for (const auto& r : received_)
            if (r.path.rfind(path_prefix, 0) == 0) ++seen;
        return seen >= count;
    });
}

}  // namespace carrowen::fakes
