// Google's sign-in and Drive as a standalone program on 127.0.0.1, for end-to-end tests
// and trying the real program without a Google account. Prints one JSON line with what a
// build needs to point at it, then serves until standard input closes or it is stopped.
//
//   fake_google [--email ADDRESS] [--name DISPLAY_NAME]
//               [--content-dir DIR] [--seed] [--seed-download-check]
//               [--oauth-port N] [--drive-port N]
//               [--oauth-state FILE] [--consent-page]
//               [--dashboard] [--dashboard-port N] [--slow-transfers SECONDS]
//               [--accept-token TOKEN] [--delay-ms N]
//               [--offer-update VERSION] [--forced-update] [--update-file-mode MODE]
//
// --dashboard also serves the maker's dashboard and the IP echo service (FakeDashboard);
// its controls (request a log, block, unblock, misbehave) are its /control endpoints.
// --offer-update makes it offer VERSION to every update check (--forced-update: as a forced
// update); --update-file-mode serves the update file normal, slow, broken or missing. Both
// can be changed later through /control/offer-update and /control/update-file-mode.
// --slow-transfers keeps transfers running long enough to act on them while they run: every
// upload request waits SECONDS before it is answered, and file content comes down 16 KB per
// SECONDS.
// --content-dir keeps the Drive's content and metadata in DIR across runs (default: a
// temporary folder removed at exit); --seed lays out a demo Drive when it is empty;
// --seed-download-check adds, to a Drive seeded just now or empty, the folder a download
// test needs (its id is in the JSON line as "download_check_folder");
// ports default to 0 (the kernel chooses). --accept-token lets Drive take TOKEN besides the
// ones the sign-in issues (benchmarks drive the engines without signing in); --delay-ms
// holds every Drive request that long before answering, like a distant server. Each line
// read from standard input is answered with a JSON line giving the number of Drive
// requests served so far; the line "outage SECONDS" first makes Drive unreachable for that
// long from now: every request meets a connection closed before any answer.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "tests/fakes/demo_tree.h"
#include "tests/fakes/download_check_tree.h"
#include "tests/fakes/fake_dashboard.h"
#include "tests/fakes/fake_drive.h"
#include "tests/fakes/fake_oauth.h"

namespace {

struct Arguments {
    std::map<std::string, std::string> values;
    std::set<std::string> switches;

    std::string value(const std::string& name, const std::string& fallback = {}) const {
        const auto found = values.find(name);
        return found == values.end() ? fallback : found->second;
    }
};

// Flags with a value, flags without, and the older spellings of the port flags.
std::optional<Arguments> parse(int argc, char** argv) {
    static const std::set<std::string> with_value = {"--email", "--name", "--content-dir", "--oauth-port",
                                                     "--drive-port", "--oauth-state", "--dashboard-port",
                                                     "--accept-token", "--delay-ms", "--slow-transfers",
                                                     "--offer-update", "--update-file-mode"};
    static const std::set<std::string> switches = {"--seed", "--consent-page", "--dashboard",
                                                   "--seed-download-check", "--forced-update"};
    static const std::map<std::string, std::string> aliases = {{"--port-oauth", "--oauth-port"},
                                                               {"--port-drive", "--drive-port"}};
    Arguments out;
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (const auto alias = aliases.find(flag); alias != aliases.end()) flag = alias->second;
        if (switches.contains(flag)) {
            out.switches.insert(flag);
        } else if (with_value.contains(flag) && i + 1 < argc) {
            out.values[flag] = argv[++i];
        } else {
            std::cerr << "fake_google: unknown or incomplete option " << flag << "\n";
            return std::nullopt;
        }
    }
    return out;
}

std::optional<int> port(const Arguments& arguments, const std::string& flag) {
    const std::string text = arguments.value(flag, "0");
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0 || value > 65535) {
        std::cerr << "fake_google: " << flag << " needs a port number\n";
        return std::nullopt;
    }
    return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = parse(argc, argv);
    if (!arguments) return 2;
    const auto oauth_port = port(*arguments, "--oauth-port");
    const auto drive_port = port(*arguments, "--drive-port");
    const auto dashboard_port = port(*arguments, "--dashboard-port");
    if (!oauth_port || !drive_port || !dashboard_port) return 2;
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif

    try {
        carrowen::fakes::FakeOAuth oauth;
        if (const auto state = arguments->value("--oauth-state"); !state.empty()) oauth.set_state_file(state);
        const std::string email = arguments->value("--email", "pat.example@gmail.com");
        if (arguments->switches.contains("--consent-page")) oauth.set_consent_page(true, email);
        oauth.start(*oauth_port);

        carrowen::fakes::FakeDriveOptions options;
        options.request_log_limit = 1000;  // it may run for days
        if (const auto folder = arguments->value("--content-dir"); !folder.empty()) {
            std::filesystem::create_directories(folder);
            options.content_dir = folder;
        }
        std::atomic<long> requests{0};  // outlives the fake, whose hook counts into it
        std::atomic<double> outage_until{0};
        carrowen::fakes::FakeDrive drive(&oauth, options);
        drive.set_user(arguments->value("--name", "Pat Example"), email);
        const bool was_empty = drive.is_empty();
        if (arguments->switches.contains("--seed")) carrowen::fakes::seed_demo_tree(drive);
        if (const auto token = arguments->value("--accept-token"); !token.empty()) drive.accept_token(token);
        const double delay = std::strtod(arguments->value("--delay-ms", "0").c_str(), nullptr);
        const double slow = std::strtod(arguments->value("--slow-transfers", "0").c_str(), nullptr);
        drive.set_fault_hook([delay, slow, &requests, &outage_until](const carrowen::fakes::RecordedRequest& request)
                                 -> std::optional<carrowen::fakes::DriveFault> {
            ++requests;
            if (carrowen::clock::now() < outage_until) return carrowen::fakes::DriveFault::broken_response(0);
            if (delay > 0) carrowen::clock::sleep_for(delay / 1000.0);
            if (slow > 0) {
                if (request.method == "PUT" && request.path.starts_with("/upload/")) carrowen::clock::sleep_for(slow);
                if (request.method == "GET" && request.value("alt") == "media")
                    return carrowen::fakes::DriveFault::slow_body(slow);
            }
            return std::nullopt;
        });
        std::string download_check;
        if (arguments->switches.contains("--seed-download-check") && was_empty)
            download_check = carrowen::fakes::seed_download_check(drive);
        drive.start(*drive_port);

        nlohmann::json ready = {{"oauth_client", oauth.client_config()}, {"google_api_root", drive.base_url()}};
        if (!download_check.empty()) ready["download_check_folder"] = download_check;
        std::optional<carrowen::fakes::FakeDashboard> dashboard;
        if (arguments->switches.contains("--dashboard")) {
            dashboard.emplace();
            if (const auto version = arguments->value("--offer-update"); !version.empty())
                dashboard->offer_update(carrowen::fakes::update_offer(version, arguments->switches.contains("--forced-update")));
            if (const auto mode = arguments->value("--update-file-mode"); !mode.empty()) {
                const auto parsed = carrowen::fakes::update_file_mode_from_name(mode);
                if (!parsed) {
                    std::cerr << "fake_google: --update-file-mode takes normal, slow, broken or missing\n";
                    return 2;
                }
                dashboard->set_update_file_mode(*parsed);
            }
            dashboard->start(*dashboard_port);
            ready["server_url"] = dashboard->server_url();
            ready["dashboard_app_id"] = dashboard->app_id();
            ready["ip_echo_url"] = dashboard->ip_echo_url();
            ready["dashboard_control"] = dashboard->server_url().substr(0, dashboard->server_url().size() - 4) + "/control";
        }
        std::cout << ready.dump() << std::endl;

        // The parent ends the servers by closing our standard input (or by a signal).
        std::string line;
        while (std::getline(std::cin, line)) {
            nlohmann::json answer = {{"drive_requests", requests.load()}};
            if (line.starts_with("outage ")) {
                const double seconds = std::strtod(line.c_str() + 7, nullptr);
                outage_until = carrowen::clock::now() + seconds;
                answer["outage_seconds"] = seconds;
            }
            std::cout << answer.dump() << std::endl;
        }
        if (dashboard) dashboard->stop();
        drive.stop();
        oauth.stop();
    } catch (const std::exception& error) {
        std::cerr << "fake_google: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
