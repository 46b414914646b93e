#pragma once
// The program's side of the maker's dashboard: a status report and a check for log
// requests and the device's block, each every 30 seconds on its own thread. A requested
// log (scrubbed, see app_logger/log_content.h) is posted back at once; a change of the
// block state goes to the block callback.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

#include "base/thread_group.h"

namespace carrowen::server_client {

inline constexpr double CYCLE_SECONDS = 30.0;
inline constexpr int REQUEST_TIMEOUT_SECONDS = 5;
inline constexpr int SUBMIT_TIMEOUT_SECONDS = 10;

// Where the client talks to; from the build settings unless a test says otherwise.
struct Endpoints {
    std::string server_url;   // ends in /api, no trailing slash
    std::string app_id;
    std::string ip_echo_url;  // empty: the local route address is reported
};
Endpoints endpoints_from_build_settings();

class ServerClient {
public:
    // Reads (or makes) the device id unless one is given, and the device name.
    explicit ServerClient(std::string app_version, std::optional<std::string> device_id = std::nullopt,
                          std::optional<Endpoints> endpoints = std::nullopt);
    // Stops and joins both loops.
    ~ServerClient();
    ServerClient(const ServerClient&) = delete;
    ServerClient& operator=(const ServerClient&) = delete;

    const std::string& device_id() const { return device_id_; }
    const std::optional<std::string>& device_name() const { return device_name_; }
    const std::string& app_version() const { return app_version_; }

    // One request each; `stop` cancels it in flight (then they return false).
    bool send_status(const std::string& status = "online", std::stop_token stop = {});
    bool check_log_requests(std::stop_token stop = {});
    bool submit_log(const nlohmann::json& log_id, const std::string& type = "system",
                    std::stop_token stop = {});

    // Starts the status and log-check threads (nothing when running).
    void start();
    // Ends both loops and waits for them: a request under way is cancelled, a wait cut
    // short. Never call it from the block callback.
    void stop();
    bool running() const { return running_; }

    void set_block_callback(std::function<void(bool)> callback);
    bool get_block_status() const { return is_blocked_; }

    // The body a status report sends (the IP lookup happens here).
    nlohmann::ordered_json status_body(const std::string& status, std::stop_token stop = {}) const;

private:
    void status_loop(std::stop_token stop);
    void log_check_loop(std::stop_token stop);
    void apply_block_state(bool blocked);

    std::string app_version_;
    std::string device_id_;
    std::optional<std::string> device_name_;
    Endpoints endpoints_;

    std::atomic<bool> running_{false};
    std::atomic<bool> is_blocked_{false};
    mutable std::mutex lock_;  // the callback and the thread group, not held while calling out
    std::function<void(bool)> block_callback_;
    std::unique_ptr<ThreadGroup> threads_;
};

}  // namespace carrowen::server_client
