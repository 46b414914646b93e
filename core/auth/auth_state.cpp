#include "core/auth/auth_state.h"

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "app_logger/exception_text.h"
#include "app_logger/logger.h"
#include "app_logger/scrubbing.h"
#include "base/clock.h"
#include "base/named_thread.h"
#include "base/thread_objects.h"
#include "core/auth/client_config.h"
#include "core/auth/token_file.h"
#include "core/transfer/transfer_text.h"

namespace carrowen::core::auth {
namespace {

app_logger::Logger& log() { return app_logger::get_logger("auth"); }

// One refresh of one credential; the threads that need the same one wait for it.
struct RefreshFlight {
    std::shared_ptr<Credential> credential;
    bool done = false;
    std::exception_ptr error;
};

struct AuthState {
    // Replacing the credential, applying a refresh to it, and writing or deleting
    // token.json: so neither a refresh nor a load can bring back a replaced account.
    // Never held while the token endpoint is asked.
    std::mutex auth_lock;
    std::condition_variable_any flight_done;  // with auth_lock
    std::shared_ptr<RefreshFlight> flight;    // the refresh under way, under auth_lock
    std::mutex fields;  // short reads and writes of the fields below (taken after auth_lock)
    std::shared_ptr<Credential> creds;
    std::uint64_t generation = 0;
    std::optional<std::string> email;
};

AuthState& state() {
    static AuthState s;
    return s;
}

std::shared_ptr<Credential> current_creds() {
    std::lock_guard guard(state().fields);
    return state().creds;
}

struct ThreadClients {
    std::unique_ptr<drive::DriveClient> service;
    std::unique_ptr<AuthSession> session;
    std::uint64_t generation = 0;
};

// Kept by base/thread_objects, not as a thread_local with a destructor, which MinGW frees
// before it runs.
const char g_thread_clients_key = 0;
ThreadClients& thread_clients() { return thread_objects::get<ThreadClients>(&g_thread_clients_key); }

std::string error_text(const std::exception_ptr& error) {
    return app_logger::exception_kind(error) + ": " + app_logger::exception_message(error);
}

std::string seconds_text(double seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", seconds);
    return buffer;
}

// Replaces the credential; the caller holds auth_lock.
void install_locked(std::shared_ptr<Credential> credential) {
    std::lock_guard fields(state().fields);
    state().creds = std::move(credential);
    ++state().generation;
    state().email.reset();
}

void log_refreshed(const Credential& credential, double started) {
    log().info("Refreshed access token in " + seconds_text(clock::now() - started) + "s (new expiry " +
               expiry_log_text(credential.expiry()) + ")");
}

// Refreshes the current credential when `needed` says so, once however many threads ask
// at the same time: the first asks the token endpoint without holding the lock, the
// others wait for its answer. The answer is applied and saved only while its credential
// is still the current one. Gives the current credential afterwards (null when signed
// out); a failed refresh is raised on to every thread that waited for it.
std::shared_ptr<Credential> refresh_current(const std::function<bool(const Credential&)>& needed) {
    AuthState& s = state();
    std::unique_lock lock(s.auth_lock);
    auto credential = s.creds;
    if (!credential || !needed(*credential)) return credential;
    if (s.flight && s.flight->credential == credential) {
        const auto flight = s.flight;
        clock::wait_real(s.flight_done, lock, -1, {}, [&] { return flight->done; });
        if (flight->error) std::rethrow_exception(flight->error);
        return s.creds;
    }
    const auto flight = std::make_shared<RefreshFlight>();
    flight->credential = credential;
    s.flight = flight;
    lock.unlock();

    const double started = clock::now();
    std::optional<RefreshedToken> refreshed;
    try {
        refreshed = credential->request_refresh(http::thread_session("oauth"));
    } catch (...) {
        flight->error = std::current_exception();
        log().error("Access token refresh failed: " + error_text(flight->error));
    }

    lock.lock();
    if (refreshed && s.creds == credential) {
        credential->apply(*refreshed);
        try {
            save_creds(*credential);
        } catch (...) {
            // The new token works for this run; failing the call that needed it helps no one.
            log().warning("Refreshed access token could not be saved: " + error_text(std::current_exception()));
        }
        log_refreshed(*credential, started);
    } else if (refreshed) {
        log().info("Refreshed access token dropped: the account was signed out or replaced meanwhile");
    }
    flight->done = true;
    if (s.flight == flight) s.flight.reset();  // a newer credential may have its own under way
    s.flight_done.notify_all();
    if (flight->error) std::rethrow_exception(flight->error);
    return s.creds;
}

// A quota value: absent is 0, a whole number (or its decimal text) counts, else nothing.
std::optional<double> quota_number(const drive::Json& quota, const char* key) {
    const auto it = quota.find(key);
    if (it == quota.end() || it->is_null()) return 0.0;
    if (it->is_number_integer() || it->is_number_unsigned()) return it->get<double>();
    if (it->is_string()) {
        const std::string text = it->get<std::string>();
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        return std::stod(text);
    }
    return std::nullopt;
}

std::string quota_text(const drive::Json& about) {
    const drive::Json quota = about.contains("storageQuota") && about["storageQuota"].is_object()
                                  ? about["storageQuota"]
                                  : drive::Json::object();
    const auto usage = quota_number(quota, "usage");
    const auto limit = quota_number(quota, "limit");
    if (!usage || !limit) return "unknown";
    if (*limit != 0) return format_bytes(*usage) + " used of " + format_bytes(*limit);
    return format_bytes(*usage) + " used (no limit)";
}

}  // namespace

http::HttpResponse AuthSession::perform(http::Request request) {
    const std::string token = get_credentials()->access_token();
    const size_t at = request.headers.size();
    request.headers.emplace_back("Authorization", "Bearer " + token);
    http::HttpResponse response = session_.perform(request);
    // A streamed body is spent by the first attempt; only a body held here can go again.
    if (response.status != 401 || request.body_source || !refresh_after_rejection(token)) return response;
    request.headers[at].second = "Bearer " + get_credentials()->access_token();
    return session_.perform(request);
}

std::shared_ptr<Credential> get_credentials() {
    auto credential = current_creds();
    if (!credential) throw NotAuthenticated();
    if (!credential->valid() && credential->has_refresh_token()) {
        // Tested again under the lock: another thread may have refreshed meanwhile.
        credential = refresh_current(
            [](const Credential& current) { return !current.valid() && current.has_refresh_token(); });
        if (!credential) throw NotAuthenticated();
    }
    return credential;
}

std::shared_ptr<Credential> held_credentials() { return current_creds(); }

bool refresh_after_rejection(const std::string& rejected_token) {
    const auto credential = refresh_current([&](const Credential& current) {
        return current.has_refresh_token() && current.access_token() == rejected_token;
    });
    return credential && credential->access_token() != rejected_token;
}

drive::DriveClient& get_service() {
    get_credentials();
    const std::uint64_t generation = auth_generation();
    ThreadClients& mine = thread_clients();
    if (!mine.service || mine.generation != generation) {
        mine.service = std::make_unique<drive::DriveClient>(
            http::thread_session("drive"), [] { return get_credentials()->access_token(); });
        mine.service->on_unauthorized = [](const std::string& rejected) { return refresh_after_rejection(rejected); };
        mine.session.reset();
        mine.generation = generation;
        log().debug("Created Drive API client for thread " + current_thread_name());
    }
    return *mine.service;
}

AuthSession& get_auth_session() {
    get_service();
    ThreadClients& mine = thread_clients();
    if (!mine.session) {
        get_credentials();
        mine.session = std::make_unique<AuthSession>();
    }
    return *mine.session;
}

bool is_authenticated() { return current_creds() != nullptr; }

std::uint64_t auth_generation() {
    std::lock_guard guard(state().fields);
    return state().generation;
}

std::optional<std::string> looked_up_account_email() {
    std::lock_guard guard(state().fields);
    return state().email;
}

std::string get_account_email() {
    std::uint64_t asked_for;
    {
        std::lock_guard guard(state().fields);
        if (state().email) return *state().email;
        asked_for = state().generation;
    }
    const drive::Json about = get_service().about_get("user, storageQuota");
    const drive::Json user = about.contains("user") && about["user"].is_object() ? about["user"] : drive::Json::object();
    std::string email = "Connected";
    if (const auto it = user.find("emailAddress"); it != user.end() && it->is_string() && !it->get<std::string>().empty())
        email = it->get<std::string>();
    std::vector<nlohmann::json> pinned = {email};
    if (const auto it = user.find("displayName"); it != user.end() && it->is_string()) pinned.push_back(it->get<std::string>());
    // Registered before anything is logged, so the address never reaches the file.
    app_logger::sensitive(pinned, true);
    {
        // Kept only for the credential it was looked up with; a sign-in or sign-out
        // meanwhile leaves the cache to the new account.
        std::lock_guard guard(state().fields);
        if (state().generation == asked_for) state().email = email;
    }
    log().info("Account: " + email + " | Drive storage: " + quota_text(about));
    return email;
}

void save_creds(const Credential& credential) {
    write_token_record(token_file(), credential.to_authorized_user_json());
}

void set_creds(std::shared_ptr<Credential> credential) {
    std::lock_guard guard(state().auth_lock);
    install_locked(std::move(credential));
}

std::string adopt_sign_in(std::shared_ptr<Credential> credential) {
    std::string not_saved;
    std::lock_guard guard(state().auth_lock);
    try {
        save_creds(*credential);
    } catch (...) {
        not_saved = app_logger::exception_message(std::current_exception());
        std::error_code ignored;
        std::filesystem::remove(token_file(), ignored);
    }
    install_locked(std::move(credential));
    return not_saved;
}

void sign_out() {
    std::optional<std::string> email;
    {
        std::lock_guard guard(state().fields);
        email = state().email;
    }
    log().info(email ? "Signing out " + *email : std::string("Signing out"));
    const auto path = token_file();
    // Under the lock, so a refresh that ends meanwhile cannot write the file again.
    std::lock_guard guard(state().auth_lock);
    if (std::filesystem::exists(path)) std::filesystem::remove(path);
    install_locked(nullptr);
}

bool load_saved_credentials() {
    if (const auto held = current_creds(); held && held->valid()) return true;
    // A sign-in or sign-out while the file is read and refreshed wins over the file.
    const std::uint64_t read_at = auth_generation();
    try {
        const auto path = token_file();
        if (!std::filesystem::exists(path)) return false;
        const nlohmann::json record = read_token_record(path);
        const std::vector<std::string> granted =
            record.contains("scopes") ? scopes_from_json(record["scopes"]) : std::vector<std::string>{};
        if (!granted.empty() && !has_all_scopes(granted)) {
            log().warning("Saved token has different permissions (has " + scope_list_text(granted) +
                          "); sign-in required");
            return false;
        }
        if (const auto client = client_config_or_none()) {
            const std::string saved_id =
                record.contains("client_id") && record["client_id"].is_string() ? record["client_id"].get<std::string>() : "";
            const std::string client_id = (*client)["installed"]["client_id"].get<std::string>();
            if (!saved_id.empty() && saved_id != client_id) {
                log().warning("Saved token belongs to a different Google client; sign-in required");
                return false;
            }
        }
        const std::vector<std::string> wanted(SCOPES.begin(), SCOPES.end());
        auto credential = std::make_shared<Credential>(credential_from_authorized_user(record, wanted));
        const auto yes_no = [](bool value) { return value ? "True" : "False"; };
        log().debug(std::string("Loaded saved token: expired=") + yes_no(credential->expired()) +
                    " has_refresh=" + yes_no(credential->has_refresh_token()) +
                    " expiry=" + expiry_log_text(credential->expiry()));
        std::optional<double> refresh_started;
        if (credential->expired() && credential->has_refresh_token()) {
            // Not shared with anyone yet: refreshed without the lock.
            refresh_started = clock::now();
            credential->refresh(http::thread_session("oauth"));
        }
        if (credential->valid()) {
            std::lock_guard guard(state().auth_lock);
            if (auth_generation() != read_at) {
                const auto held = current_creds();
                return held && held->valid();
            }
            if (refresh_started) {
                save_creds(*credential);
                log_refreshed(*credential, *refresh_started);
            }
            install_locked(std::move(credential));
            log().info("Signed in from saved token");
            return true;
        }
        log().warning("Saved token is not usable (no refresh token?) - sign-in required");
        return false;
    } catch (...) {
        const auto error = std::current_exception();
        log().log(app_logger::Level::Warning, "Could not load saved credentials: " + error_text(error), error);
        return false;
    }
}

}  // namespace carrowen::core::auth
