#pragma once
// The maker's dashboard, in-process on 127.0.0.1, speaking exactly what the program uses:
//   POST /api/devices/status          records the body, answers 200
//   GET  /api/logs/check/<app id>     answers {"is_blocked", "log_requested", "log_id", "type"}
//   POST /api/logs/submit             records the body, answers 200
//   GET  /ip                          the IP echo service: {"ip": "203.0.113.7"}
//   GET  /api/updates/<app id>        the update offer (fake_dashboard_updates.cpp)
//   GET  /files/<name>                the offered update file
// It can be told to ask for a log, block or unblock the device, and to answer badly
// (a status code, an HTML page, half a JSON object, slowly, or not at all).
// For a standalone server the same controls are endpoints too:
//   POST /control/request-log?log_id=<json>&type=<text>   POST /control/block
//   POST /control/unblock   POST /control/mode?name=<mode>   GET /control/received
//   GET /control/devices (the devices that reported in, the state, the submitted logs)
//   GET /control, a page showing the same with buttons
//   POST /control/offer-update?version=<v>&forced=<0|1>   POST /control/withdraw-update
//   POST /control/update-file-mode?name=<normal|slow|broken|missing>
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

// How the /api endpoints answer (the controls always answer; the IP echo as set_ip_mode says).
// Hostile answers: `huge` an endless body (800 MB, never announced), `drip` 12 bytes
// every 2 s of clock time without end, `deep_json` a valid answer nested 100,000 deep.
enum class DashboardMode { normal, error_500, html, half_json, slow, silent, huge, drip, deep_json };
std::optional<DashboardMode> dashboard_mode_from_name(const std::string& name);

// How /files/<name> answers: whole; a piece every slow-seconds; the connection dropped
// after half the announced bytes; 404; announcing 2 GiB.
enum class UpdateFileMode { normal, slow, broken, missing, announced_huge };
std::optional<UpdateFileMode> update_file_mode_from_name(const std::string& name);

struct UpdateOffer {
    std::string version;
    bool forced = false;
    // The served file's name; empty: "Carrowen-Setup-<version>.exe" for Windows,
    // "Carrowen-<version>.zip" otherwise.
    std::string file_name;
    std::size_t file_bytes = 256 * 1024;
    // Sent as "url" instead of the server's own /files address (unsafe-address tests).
    std::optional<std::string> url;
    // The /files address first sends the client through this many redirects.
    int redirects = 0;
};

inline UpdateOffer update_offer(std::string version, bool forced = false, std::size_t file_bytes = 256 * 1024) {
    UpdateOffer offer;
    offer.version = std::move(version);
    offer.forced = forced;
    offer.file_bytes = file_bytes;
    return offer;
}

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
    // How the IP echo answers (normal by default).
    void set_ip_mode(DashboardMode mode);
    // DashboardMode::slow waits this many real seconds before answering normally.
    void set_slow_seconds(double seconds);

    // Every update check answers with this offer (to a different current version) until
    // withdrawn with nullopt.
    void offer_update(std::optional<UpdateOffer> offer);
    void set_update_file_mode(UpdateFileMode mode);
    // The bytes /files/<name> serves for `name`: deterministic, so a test can compare.
    static std::string update_file_content(const std::string& name, std::size_t bytes);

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
    bool misbehave_as(DashboardMode mode, httplib::Response& res, std::unique_lock<std::mutex>& guard);
    bool closing() const;
    nlohmann::json check_answer();
    void add_update_routes();
    nlohmann::json update_answer(const httplib::Request& req);
    void serve_update_file(const std::string& name, httplib::Response& res);

    std::string app_id_;
    LoopbackServer server_;
    mutable std::mutex lock_;
    mutable std::condition_variable_any changed_;
    std::vector<DashboardRequest> received_;
    DashboardMode mode_ = DashboardMode::normal;
    DashboardMode ip_mode_ = DashboardMode::normal;
    double slow_seconds_ = 2.0;
    bool blocked_ = false;
    std::optional<nlohmann::json> pending_log_id_;
    std::optional<std::string> pending_type_;
    bool closing_ = false;
    std::optional<UpdateOffer> offer_;
    UpdateFileMode file_mode_ = UpdateFileMode::normal;
};

}  // namespace carrowen::fakes
