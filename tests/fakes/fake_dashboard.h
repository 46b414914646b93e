#pragma once
// The maker's dashboard, in-process on 127.0.0.1, speaking exactly what the program uses:
//   POST /api/devices/status          records the body, answers 200
//   GET  /api/logs/check/<app id>     answers {"is_blocked", "log_requested", "log_id", "type"}
//   POST /api/logs/submit             records the body, answers 200
//   GET  /ip                          the IP echo service: {"ip": "203.0.113.7"}
// It can be told to ask for a log, block or unblock the device, and to answer badly
// (a status code, an HTML page, half a JSON object, slowly, or not at all).
// For a standalone server the same controls are endpoints too:
//   POST /control/request-log?log_id=<json>&type=<text>   POST /control/block
//   POST /control/unblock   POST /control/mode?name=<mode>   GET /control/received
//   GET /control/devices (the devices that reported in, the state, the submitted logs)
//   GET /control, a page showing the same with buttons
// The block state is one for all devices: the sandbox has one.
// (the POSTs need a Content-Length, e.g. curl -d "")

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/fakes/loopback_server.h"

namespace carrowen::fakes {

inline constexpr const char* FAKE_DASHBOARD_APP_ID = "3f2b8c1e-7a4d-4e9b-9c0a-5d6e7f809a1b";
inline constexpr const char* FAKE_ECHO_IP = "203.0.113.7";

// How the /api endpoints answer (the IP echo and the controls always answer).
enum class DashboardMode { normal, error_500, html, half_json, slow, silent };
std::optional<DashboardMode> dashboard_mode_from_name(const std::string& name);

struct DashboardRequest {
    std::string method;
    std::string path;   // without the query
    std::string query;  // device_id of a log check
    std::string content_type;
    nlohmann::json body;  // parsed JSON body, null when none
    double at = 0;        // clock::now() on arrival
};

class FakeDashboard {
public:
    explicit FakeDashboard(std::string app_id = FAKE_DASHBOARD_APP_ID);
    ~FakeDashboard();
    FakeDashboard(const FakeDashboard&) = delete;
    FakeDashboard& operator=(const FakeDashboard&) = delete;

    void start(int port = 0);
    void stop();
    std::string server_url() const;   // ".../api"
    std::string ip_echo_url() const;  // ".../ip"
    const std::string& app_id() const { return app_id_; }

    // The next log check answers log_requested with this id (and type, when given), once.
    void request_log(nlohmann::json log_id, std::optional<std::string> type = std::nullopt);
    void set_blocked(bool blocked);
    void set_mode(DashboardMode mode);
    // DashboardMode::slow waits this many real seconds before answering normally.
    void set_slow_seconds(double seconds);

    std::vector<DashboardRequest> received() const;
    // {"blocked", "devices": latest status body per device plus "reports", "logs": submissions}
    nlohmann::json overview() const;
    std::vector<DashboardRequest> received(const std::string& path_prefix) const;
    // Waits (real time, at most `real_seconds`) until `count` requests under `path_prefix`
    // arrived; true when they did.
    bool wait_for(const std::string& path_prefix, std::size_t count, double real_seconds) const;

private:
    void record(const httplib::Request& req);
    // Answers as the mode says; false when the endpoint should answer normally.
    bool misbehave(httplib::Response& res);
    nlohmann::json check_answer();

    std::string app_id_;
    LoopbackServer server_;
    mutable std::mutex lock_;
    mutable std::condition_variable_any changed_;
    std::vector<DashboardRequest> received_;
    DashboardMode mode_ = DashboardMode::normal;
    double slow_seconds_ = 2.0;
    bool blocked_ = false;
    std::optional<nlohmann::json> pending_log_id_;
    std::optional<std::string> pending_type_;
    bool closing_ = false;
};

}  // namespace carrowen::fakes
