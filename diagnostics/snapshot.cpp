/*
 * Collects the state of the program and the machine into one block of text lines. snapshot copies
 * the registered Sources, gathers the lines in a fixed order, many of them from a helper, and
 * joins them. Several helpers catch their own failures and put the exception's kind in the line,
 * so one unreadable item does not cost the rest. Paths and configured places are registered with
 * app_logger::sensitive along the way, before the text is returned. set_sources has to run first
 * for the engine lines to show a state; until then they read as unavailable.
 */
#include "diagnostics/diagnostics.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app_config/app_config.h"
#include "app_logger/exception_text.h"
#include "app_logger/scrubbing.h"
#include "base/clock.h"
#include "base/local_time.h"
#include "core/auth/auth_state.h"
#include "core/data_folder.h"
#include "core/stores/config_store.h"
#include "core/stores/settings_store.h"
#include "diagnostics/snapshot_text.h"
#include "diagnostics/system_info.h"

namespace carrowen::diagnostics {
namespace {

const double g_start_time = clock::now();

std::mutex g_lock;
Sources g_sources;

// Returns a copy, so the callbacks run after the lock is released; one that takes long or calls
// set_sources itself cannot block on g_lock.
Sources sources() {
    std::lock_guard guard(g_lock);
    return g_sources;
}

// Works only inside a catch block: elsewhere std::current_exception returns null.
std::string kind_of_current() { return app_logger::exception_kind(std::current_exception()); }

std::string fallback(const char* text) { return std::string(text) + " (" + kind_of_current() + ")"; }

std::string fixed(double value, int decimals) {
    std::array<char, 64> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, value);
    return buffer.data();
}

constexpr double GIB = 1024.0 * 1024.0 * 1024.0;

// The text takes 19 characters and a terminator, so the buffer of 32 is enough for four-digit
// years.
std::string local_iso_now() {
    const std::tm local = local_time(std::time(nullptr));
    std::array<char, 32> buffer{};
    std::strftime(buffer.data(), buffer.size(), "%Y-%m-%dT%H:%M:%S", &local);
    return buffer.data();
}

// Has its own handler so that a failing name spoils only the host part and not the uptime and
// process number on the same line.
std::string host_text() {
    try {
        return host_name();
    } catch (...) {
        return fallback("?");
    }
}

std::string os_line() {
    try {
        const SystemName name = system_name();
        std::string line = "OS: " + name.system + " " + name.release + " (" + name.version + ") " + name.machine;
        if (!name.mac_product_version.empty()) line += " macOS " + name.mac_product_version;
        return line;
    } catch (...) {
        return "OS: " + fallback("?");
    }
}

std::string runtime_line() {
    // Clang also defines __GNUC__, so it has to be tested first or it would be reported as GCC.
    // With none of the three the name stays empty.
    std::string compiler;
#if defined(__clang__)
    compiler = std::string("clang ") + __clang_version__;
#elif defined(__GNUC__)
    compiler = std::string("GCC ") + __VERSION__;
#elif defined(_MSC_VER)
    compiler = "MSVC " + std::to_string(_MSC_VER);
#endif
    const std::string executable = executable_path();
    app_logger::sensitive({std::string_view(executable)}, true);
    return "Runtime: C++ " + std::to_string(__cplusplus) + " (" + compiler + ") | executable " + executable;
}

// The log recognises local paths only under the usual home and volume folders; the
// snapshot's places may lie anywhere (a download folder on /mnt, a program in /opt), so
// they are registered before the snapshot reaches the log or a remote log request.
void register_places(const nlohmann::ordered_json& config) {
    // Missing keys and values of another type are skipped, since reading them as a string would
    // throw. Each text in uploadSources is registered separately.
    std::vector<nlohmann::json> values;
    if (config.is_object()) {
        for (const char* key : {"downloadDestination", "uploadDestination", "uploadDestinationLabel"}) {
            const auto it = config.find(key);
            if (it != config.end() && it->is_string()) values.emplace_back(it->get<std::string>());
        }
        const auto sources = config.find("uploadSources");
        if (sources != config.end() && sources->is_array())
            for (const auto& source : *sources)
                if (source.is_string()) values.emplace_back(source.get<std::string>());
    }
    app_logger::sensitive(values);
}

std::string libraries_line(const Sources& from) {
    try {
        Libraries libraries;
        // The window's libraries come first, in their own order. If this call throws, the whole
        // line becomes the fallback, including the three added below.
        if (from.window_libraries) libraries = from.window_libraries();
        const auto* curl = curl_version_info(CURLVERSION_NOW);
        libraries.emplace_back("libcurl", curl && curl->version ? curl->version : "?");
        #ifdef OPENSSL_VERSION_STRING
        // This selector gives the bare version number; the other branch gives the full text, which
        // starts with the library's name.
        libraries.emplace_back("OpenSSL", OpenSSL_version(OPENSSL_VERSION_STRING));
#else
        libraries.emplace_back("OpenSSL", OpenSSL_version(OPENSSL_VERSION));
#endif
        libraries.emplace_back("nlohmann_json", std::to_string(NLOHMANN_JSON_VERSION_MAJOR) + "." +
                                                    std::to_string(NLOHMANN_JSON_VERSION_MINOR) + "." +
                                                    std::to_string(NLOHMANN_JSON_VERSION_PATCH));
        std::string line = "Libraries: ";
        for (std::size_t i = 0; i < libraries.size(); ++i) {
            if (i) line += ", ";
            line += libraries[i].first + " " + (libraries[i].second.empty() ? "?" : libraries[i].second);
        }
        return line;
    } catch (...) {
        return "Libraries: " + fallback("?");
    }
}

std::string memory_line() {
    // Built outside the try, so the CPU count is shown even when the memory figures fail.
    // hardware_concurrency gives 0 when the number is unknown.
    const std::string cpus = " | CPUs: " + std::to_string(std::thread::hardware_concurrency());
    try {
        const MemoryFigures m = memory_figures();
        return "Memory: system " + fixed(double(m.total_bytes) / GIB, 1) + " GB (" + fixed(m.used_percent, 0) +
               "% used), this app " + fixed(double(m.resident_bytes) / (1024.0 * 1024.0), 0) + " MB, threads " +
               std::to_string(m.threads) + cpus;
    } catch (...) {
        return "Memory: " + fallback("?") + cpus;
    }
}

// Catches nothing itself: an exception reaches the handler in snapshot, which writes the fallback
// line.
std::string account_line() {
    // Only what is held: describing the sign-in must never refresh it (a network request,
    // on whichever thread asked for the snapshot, that a closing window would wait for).
    const auto credential = core::auth::held_credentials();
    if (!credential) return "Google account: not signed in";
    const auto email = core::auth::looked_up_account_email();
    return "Google account: " + (email ? *email : std::string("(email not looked up yet)")) +
           " | token valid=" + python_bool(credential->valid()) +
           " expiry=" +
           (credential->expiry() ? core::auth::expiry_log_text(credential->expiry()) + "Z" : std::string("unknown"));
}

std::string engine_line(const char* title, const std::function<std::string()>& describe) {
    try {
        // Sends a missing function down the same path as a failing one, so both end as
        // "unavailable" followed by the exception's kind.
        if (!describe) throw std::logic_error("no engine");
        return std::string(title) + ": " + describe();
    } catch (...) {
        return std::string(title) + ": " + fallback("unavailable");
    }
}

}  // namespace

void set_sources(Sources from) {
    std::lock_guard guard(g_lock);
    // Replaces the whole set, so a later call must pass every function again.
    g_sources = std::move(from);
}

double start_time() { return g_start_time; }

std::string snapshot(std::string_view reason) {
    // Taken once, so a set_sources call during the snapshot cannot mix two sets.
    const Sources from = sources();
    std::vector<std::string> lines;
    lines.push_back(std::string("===== ") + app_config::APP_NAME + " diagnostics (" + std::string(reason) + ") " +
                    local_iso_now() + " =====");
    lines.push_back(std::string("App: ") + app_config::APP_NAME + " " + app_config::APP_VERSION +
                    " | frozen=" + python_bool(from.frozen) +
                    " | dashboard=" + (app_config::DASHBOARD_APP_ID().empty() ? "not registered" : "registered"));
    lines.push_back("Uptime: " + fixed((clock::now() - g_start_time) / 60.0, 1) + " min | PID " +
                    std::to_string(process_id()) + " | host " + host_text());
    lines.push_back(os_line());
    lines.push_back(runtime_line());
    lines.push_back(libraries_line(from));
    lines.push_back(memory_line());
    lines.push_back("Timezone: " + time_zone_text() + " | locale encoding utf-8");

    std::string data_folder;
    try {
        data_folder = core::APPDATA_DIR();
    } catch (...) {
        // The fallback text then stands in for the folder in the steps below, the disk probe
        // included.
        data_folder = fallback("?");
    }
    app_logger::sensitive({std::string_view(data_folder)}, true);
    lines.push_back("Config dir: " + data_folder);
    try {
        lines.push_back(account_line());
    } catch (...) {
        lines.push_back("Google account: " + fallback("?"));
    }
    // settings_lines builds its full list before the loop adds anything, so an error while reading
    // leaves no partial section.
    try {
        for (const auto& line : settings_lines(core::get_settings())) lines.push_back(line);
    } catch (...) {
        // Settings that cannot be read leave their lines out.
    }
    std::vector<std::string> probes;
    try {
        const auto config = core::get_config();
        register_places(config);
        const ConfigLines config_lines = configuration_lines(config);
        lines.insert(lines.end(), config_lines.lines.begin(), config_lines.lines.end());
        // An unset destination is not probed. A probe that returns nothing is left out, and with
        // none at all the line reads "Disk: -".
        if (!config_lines.download_destination.empty())
            if (auto probe = disk_probe(config_lines.download_destination)) probes.push_back(*probe);
        if (auto probe = disk_probe(data_folder)) probes.push_back(*probe);
        lines.push_back("Disk: " + (probes.empty() ? std::string("-") : join(probes, " | ")));
    } catch (...) {
        // Without the configuration its three lines and the Disk line are left out.
    }
    // engine_line does its own catching, so a failing upload engine leaves the download line
    // intact.
    lines.push_back(engine_line("Upload", from.upload_state));
    lines.push_back(engine_line("Download", from.download_state));
    lines.push_back(std::string(60, '='));
    return join(lines, "\n");
}

}  // namespace carrowen::diagnostics
