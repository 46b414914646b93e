#include "server_client/server_client.h"

#include <cmath>

#include "app_config/app_config.h"
#include "app_logger/log_content.h"
#include "app_logger/logger.h"
#include "app_logger/outside_text.h"
#include "base/clock.h"
#include "core/http/http_client.h"
#include "core/http/server_json.h"
#include "server_client/device_identity.h"
#include "server_client/ip_address.h"

namespace carrowen::server_client {
namespace {

namespace http = core::http;

app_logger::Logger& log() { return app_logger::get_logger(); }

// A log of up to 15 MiB goes out on lines of any speed; its whole request is allowed this
// much on top of the time-out (at least 64 KiB a second).
constexpr double SLOWEST_LINE_BYTES_PER_SECOND = 64 * 1024;

http::HttpResponse send(http::Request request, int timeout_seconds, std::stop_token stop) {
    request.connect_timeout = std::chrono::seconds(timeout_seconds);
    request.read_timeout = std::chrono::seconds(timeout_seconds);
    // The time-out bounds the whole exchange, not only each silence in it (plus the time
    // the request's own body needs); the answer's size is capped by the HTTP layer's
    // default for API answers.
    request.total_timeout_seconds = timeout_seconds + double(request.body.size()) / SLOWEST_LINE_BYTES_PER_SECOND;
    request.stop = std::move(stop);
    return http::thread_session("dashboard").perform(request);
}

http::Request post_json(const std::string& url, const nlohmann::ordered_json& body) {
    http::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body.dump();
    return request;
}

// The dashboard's own texts go into the log quoted and escaped (app_logger/outside_text.h).
std::string id_text(const nlohmann::json& log_id) { return app_logger::outside_value(log_id); }

}  // namespace

Endpoints endpoints_from_build_settings() {
    const auto settings = app_config::build_settings();
    return {settings.server_url, settings.dashboard_app_id, settings.ip_echo_url};
}

// An empty string passed as device_id still counts as given; get_device_id runs only when the
// optional holds nothing. The same holds for the endpoints.
ServerClient::ServerClient(std::string app_version, std::optional<std::string> device_id,
                           std::optional<Endpoints> endpoints)
    : app_version_(std::move(app_version)),
      device_id_(device_id ? std::move(*device_id) : get_device_id()),
      device_name_(get_device_name()),
      endpoints_(endpoints ? std::move(*endpoints) : endpoints_from_build_settings()) {}

ServerClient::~ServerClient() {
    running_ = false;
    // Declared outside the locked block so that the join happens after the lock is released. The
    // log-check loop takes the same lock when the block state changes, and joining it while
    // holding the lock would deadlock.
    std::unique_ptr<ThreadGroup> threads;
    {
        std::lock_guard guard(lock_);
        threads = std::move(threads_);
    }
    // The group's destructor stops and joins its threads.
}

nlohmann::ordered_json ServerClient::status_body(const std::string& status, std::stop_token stop) const {
    nlohmann::ordered_json body;
    body["app_id"] = endpoints_.app_id;
    body["device_id"] = device_id_;
    body["ip_address"] = get_ip_address(endpoints_.ip_echo_url, stop);
    body["mac_address"] = get_mac_address();
    body["version"] = app_version_;
    body["status"] = status;
    // An unknown name leaves the key out altogether instead of sending null.
    if (device_name_) body["device_name"] = *device_name_;
    return body;
}

bool ServerClient::send_status(const std::string& status, std::stop_token stop) {
    try {
        // The body is built inside the try, so an exception from the address lookups also ends as
        // a logged failure and false.
        const auto response =
            send(post_json(endpoints_.server_url + "/devices/status", status_body(status, stop)),
                 REQUEST_TIMEOUT_SECONDS, stop);
        if (response.status == 200) {
            log().debug("Status sent successfully");
            return true;
        }
        log().warning("Status send failed: " + std::to_string(response.status));
    } catch (const http::RequestCancelled&) {
        // Shutting down.
    } catch (const std::exception& e) {
        log().debug(std::string("Status send error: ") + e.what());
    }
    return false;
}

bool ServerClient::check_log_requests(std::stop_token stop) {
    nlohmann::json answer;
    try {
        http::Request request;
        request.url = http::build_url(
            endpoints_.server_url + "/logs/check/" + http::encode_path_segment(endpoints_.app_id),
            {{"device_id", device_id_}});
        const auto response = send(std::move(request), REQUEST_TIMEOUT_SECONDS, stop);
        if (response.status != 200) return false;
        answer = http::parse_server_json(response.body);
        if (!answer.is_object()) throw std::runtime_error("the answer is not a JSON object");
    } catch (const http::RequestCancelled&) {
        return false;
    } catch (const std::exception& e) {
        log().debug(std::string("Log check error: ") + e.what());
        return false;
    }

    // A key of another type counts as absent: only a real true blocks or asks.
    const auto flag = [&answer](const char* key) {
        const auto it = answer.find(key);
        return it != answer.end() && it->is_boolean() && it->get<bool>();
    };
    apply_block_state(flag("is_blocked"));

    if (flag("log_requested")) {
        const auto id = answer.find("log_id");
        const nlohmann::json log_id = id == answer.end() ? nlohmann::json() : *id;
        const auto kind = answer.find("type");
        const std::string type =
            kind != answer.end() && kind->is_string() ? kind->get<std::string>() : std::string("system");
        log().info("Log requested: " + id_text(log_id) + " (type: " + app_logger::outside_text(type) + ")");
        submit_log(log_id, type, stop);
    }
    return true;
}

void ServerClient::apply_block_state(bool blocked) {
    // The exchange returns the previous value, so only a real transition goes on. The flag starts
    // as false, hence a first answer of "not blocked" is silent.
    if (is_blocked_.exchange(blocked) == blocked) return;
    log().warning(std::string("Device block status changed: ") + (blocked ? "BLOCKED" : "UNBLOCKED"));
    std::function<void(bool)> callback;
    {
        std::lock_guard guard(lock_);
        // Copied under the lock and called after it, so a callback that itself calls
        // set_block_callback does not lock the mutex twice.
        callback = block_callback_;
    }
    if (callback) callback(blocked);
}

bool ServerClient::submit_log(const nlohmann::json& log_id, const std::string& type, std::stop_token stop) {
    const std::string content = app_logger::get_log_content();
    log().info("Log " + id_text(log_id) + " (" + app_logger::outside_text(type) + ") requested by dashboard - sending " +
               std::to_string(static_cast<long long>(std::llround(double(content.size()) / 1024.0))) + " KB");
    nlohmann::ordered_json body;
    body["app_id"] = endpoints_.app_id;
    body["device_id"] = device_id_;
    body["log_id"] = log_id;
    body["content"] = content;
    body["type"] = type;
    try {
        // The log may hold text that is not valid UTF-8 after all; replace rather than fail.
        http::Request request = post_json(endpoints_.server_url + "/logs/submit", {});
        request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        const auto response = send(std::move(request), SUBMIT_TIMEOUT_SECONDS, stop);
        if (response.status == 200) {
            log().info("Log " + id_text(log_id) + " submitted successfully");
            return true;
        }
        log().warning("Log submit failed: " + std::to_string(response.status));
    } catch (const http::RequestCancelled&) {
        // Shutting down.
    } catch (const std::exception& e) {
        log().warning(std::string("Log submit error: ") + e.what());
    }
    return false;
}

// Works first and waits afterwards, so the first report goes out right after the start. The wait
// counts from the end of the work: a report that takes 4 s puts 34 s between two starts.
void ServerClient::status_loop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        try {
            send_status("online", stop);
        } catch (...) {
            log().exception("Status cycle failed");
        }
        clock::sleep_until(clock::now() + CYCLE_SECONDS, stop);
    }
}

void ServerClient::log_check_loop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        try {
            check_log_requests(stop);
        } catch (...) {
            log().exception("Log check cycle failed");
        }
        clock::sleep_until(clock::now() + CYCLE_SECONDS, stop);
    }
}

void ServerClient::start() {
    {
        // Testing and setting the flag under one lock keeps two simultaneous calls from each
        // creating a thread group.
        std::lock_guard guard(lock_);
        if (running_) return;
        running_ = true;
        threads_ = std::make_unique<ThreadGroup>();
        threads_->start("dashboard-status", [this](std::stop_token stop) { status_loop(stop); });
        threads_->start("dashboard-logs", [this](std::stop_token stop) { log_check_loop(stop); });
    }
    log().info("Server client started");
}

// A second call finds no group and only logs. A later start builds a new group.
void ServerClient::stop() {
    running_ = false;
    std::unique_ptr<ThreadGroup> threads;
    {
        std::lock_guard guard(lock_);
        threads = std::move(threads_);
    }
    if (threads) threads->request_stop();
    log().info("Server client stopped");
    threads.reset();  // joins: nothing is sent after stop returns
}

// The callback hears of later changes only; it is not called with the current state.
void ServerClient::set_block_callback(std::function<void(bool)> callback) {
    std::lock_guard guard(lock_);
    block_callback_ = std::move(callback);
}

}  // namespace carrowen::server_client
