/*
 * Runs a browser sign-in on the caller's thread, from the consent address to an installed
 * credential. run_sign_in_flow opens a loopback server, builds the address from fresh secrets and
 * serves requests until handle_redirect marks the shared Outcome as done. That handler runs inside
 * serve_one and does the real work: it trades the code for tokens, checks the scopes and saves, so
 * the page shown matches the result. Only afterwards is the Outcome turned into a result or a
 * SignInError. The browser opener and the cancel counters are process-wide and may be used from
 * other threads.
 */
#include "core/auth/sign_in_flow.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "app_logger/exception_text.h"
#include "app_logger/logger.h"
#include "base/clock.h"
#include "core/auth/auth_pages.h"
#include "core/auth/auth_state.h"
#include "core/auth/base64.h"
#include "core/auth/client_config.h"
#include "core/auth/loopback_server.h"
#include "core/http/http_client.h"
#include "core/http/server_json.h"

namespace carrowen::core::auth {
namespace {

constexpr const char* DEFAULT_AUTH_URI = "https://accounts.google.com/o/oauth2/auth";

app_logger::Logger& log() { return app_logger::get_logger("auth"); }

struct OpenerState {
    std::mutex lock;
    BrowserOpener opener;
};

// A function-local static is built on first use, so an opener can be set even while other globals
// are still being initialised.
OpenerState& opener_state() {
    static OpenerState s;
    return s;
}

// A cancel ends the sign-ins that began before it: each notes the count when it begins.
struct CancelState {
    std::atomic<std::uint64_t> cancels{0};
    std::atomic<int> waiting{0};
};

CancelState& cancel_state() {
    static CancelState s;
    return s;
}

// Counts the sign-in as waiting while it lives.
class WaitingSignIn {
public:
    // The count is noted before the sign-in shows as waiting, so a cancel that falls between the
    // two steps still ends it.
    WaitingSignIn() : cancels_at_start_(cancel_state().cancels.load()) { ++cancel_state().waiting; }
    ~WaitingSignIn() { --cancel_state().waiting; }
    WaitingSignIn(const WaitingSignIn&) = delete;
    WaitingSignIn& operator=(const WaitingSignIn&) = delete;
    // A count needs no reset and reaches every waiting sign-in. Two that began at 3 both end when
    // a cancel makes it 4; one begun afterwards notes 4 and goes on.
    bool cancelled() const { return cancel_state().cancels.load() != cancels_at_start_; }

private:
    std::uint64_t cancels_at_start_;
};

// Base64 turns every 3 bytes into 4 characters, so 24 bytes give 32. A failed generator must
// throw, since `raw` could otherwise go out as predictable zero bytes.
std::string random_url_text(size_t bytes) {
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
        throw SignInError("No random numbers available for the sign-in");
    return base64url_encode(raw);
}

// The S256 challenge encodes the 32 raw digest bytes, not their hex form, which gives 43
// characters. The token endpoint repeats this on the verifier it receives and compares.
std::string pkce_challenge(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64url_encode(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
}

// A missing key, a value that is not text, an empty text and a record that is no object all give
// the fallback.
std::string text_of(const nlohmann::json& record, const char* key, const std::string& fallback = {}) {
    const auto it = record.find(key);
    return it != record.end() && it->is_string() && !it->get<std::string>().empty() ? it->get<std::string>() : fallback;
}

// Everything one sign-in needs to check and exchange the redirect.
struct FlowContext {
    std::string client_id;
    std::string client_secret;
    std::string token_uri;
    // Sent in the consent address and again in the exchange. The server compares the two, so both
    // are taken from this field.
    std::string redirect_uri;
    std::string state;
    std::string verifier;
};

// Filled by handle_redirect and read by run_sign_in_flow on the same thread, hence no lock. `done`
// only ends the wait; success is decided by `creds` being set.
struct Outcome {
    bool done = false;
    std::string error;
    std::shared_ptr<Credential> creds;
    std::string not_saved;  // why the new sign-in could not be saved
};

// The first of several equal names wins. A name that is present with an empty value gives an empty
// string, not nullopt.
std::optional<std::string> first_value(const http::Params& query, const std::string& key) {
    for (const auto& [name, value] : query)
        if (name == key) return value;
    return std::nullopt;
}

// Checks the state and trades the code for tokens at the token endpoint.
std::shared_ptr<Credential> exchange_code(const FlowContext& flow, const http::Params& query) {
    // Tested before anything is sent, so a code from another sign-in never reaches the token
    // endpoint. A missing state counts as empty and cannot equal the 32 characters sent.
    if (first_value(query, "state").value_or("") != flow.state)
        throw StateMismatchError("The answer does not belong to this sign-in (state differs)");
    http::Request request;
    request.method = "POST";
    request.url = flow.token_uri;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = http::form_encode({{"code", first_value(query, "code").value_or("")},
                                      {"client_id", flow.client_id},
                                      {"client_secret", flow.client_secret},
                                      {"redirect_uri", flow.redirect_uri},
                                      {"grant_type", "authorization_code"},
                                      {"code_verifier", flow.verifier}});
    // Taken before the request, so the expiry errs on the early side: asked at 1000 with 3599
    // seconds to live gives 4599, even if the answer arrives at 1002.
    const double asked_at = clock::now();
    const auto response = http::thread_session("oauth").perform(request);
    const auto answer = http::parse_server_json_or_discarded(response.body);
    // A 200 without a usable access_token is a failure as well.
    if (response.status != 200 || !answer.is_object() || text_of(answer, "access_token").empty()) {
        std::string message = answer.is_object() ? text_of(answer, "error") : "";
        // Without an "error" text the status stands in, as in "token endpoint answered HTTP 502";
        // a description is appended to either form.
        if (message.empty()) message = "token endpoint answered HTTP " + std::to_string(response.status);
        if (const auto description = answer.is_object() ? text_of(answer, "error_description") : "";
            !description.empty())
            message += ": " + description;
        throw TokenExchangeError(message);
    }
    CredentialData data;
    data.token = text_of(answer, "access_token");
    data.refresh_token = text_of(answer, "refresh_token");
    data.token_uri = flow.token_uri;
    data.client_id = flow.client_id;
    data.client_secret = flow.client_secret;
    // The lifetime is accepted as a number or as text. Text that is not a number makes stod throw,
    // which handle_redirect turns into a failed sign-in.
    if (const auto it = answer.find("expires_in"); it != answer.end()) {
        if (it->is_number()) data.expiry = asked_at + it->get<double>();
        else if (it->is_string()) data.expiry = asked_at + std::stod(it->get<std::string>());
    }
    if (answer.contains("scope")) data.scopes = scopes_from_json(answer["scope"]);
    // The token answer may leave the scope out; the redirect's own scope parameter is then used,
    // so that has_all_scopes has something to judge.
    if (data.scopes.empty()) data.scopes = scopes_from_json(first_value(query, "scope").value_or(""));
    return std::make_shared<Credential>(std::move(data));
}

// Called by serve_one for each request. A redirect carrying `code` or `error` ends the wait
// whatever comes of it, and `error` wins when both are present.
LoopbackResponse handle_redirect(const FlowContext& flow, const LoopbackRequest& request, Outcome& outcome) {
    const auto query_start = request.target.find('?');
    const http::Params query =
        query_start == std::string::npos ? http::Params{} : http::parse_query(request.target.substr(query_start + 1));
    const auto code = first_value(query, "code");
    const auto error = first_value(query, "error");
    if (!code && !error) {
        // A browser's side requests (site icon and the like) leave the sign-in waiting.
        return {404, "Not Found", {{"Content-type", "text/plain; charset=utf-8"}}, ""};
    }
    // The error page stands unless a branch below picks another, so an exception needs no page of
    // its own.
    std::string page = error_page();
    if (error) {
        outcome.error = *error;
        if (*error == "access_denied") page = cancelled_page();
    } else {
        try {
            auto credential = exchange_code(flow, query);
            // The person can untick single permissions on the consent page. Such a credential is
            // dropped here, neither saved nor handed on.
            if (!has_all_scopes(credential->scopes())) {
                outcome.error = "missing_scope";
                page = missing_permission_page();
            } else {
                // Saved before the page is chosen, so the browser is told what really happened.
                outcome.not_saved = adopt_sign_in(credential);
                // Set even when saving failed: the sign-in then holds for this run and `not_saved`
                // carries the reason. If adopt_sign_in throws, `creds` stays empty and the sign-in
                // counts as failed.
                outcome.creds = std::move(credential);
                page = outcome.not_saved.empty() ? signed_in_page() : signed_in_not_remembered_page(outcome.not_saved);
            }
        } catch (...) {
            // Caught here so that the browser still gets its page and run_sign_in_flow reports the
            // failure, logged as kind and message.
            const auto failure = std::current_exception();
            outcome.error = app_logger::exception_kind(failure) + ": " + app_logger::exception_message(failure);
        }
    }
    outcome.done = true;
    return {200, "OK", {{"Content-type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}}, page};
}

}  // namespace

void set_browser_opener(BrowserOpener opener) {
    std::lock_guard guard(opener_state().lock);
    opener_state().opener = std::move(opener);
}

bool has_browser_opener() {
    std::lock_guard guard(opener_state().lock);
    return static_cast<bool>(opener_state().opener);
}

bool cancel_sign_in() {
    // Read before the count is raised; a sign-in that reacted at once could otherwise be gone
    // already and the answer would be false. Raising the count with nobody waiting does not touch
    // later sign-ins.
    const bool any = cancel_state().waiting.load() > 0;
    ++cancel_state().cancels;
    return any;
}

SignInResult run_sign_in_flow(std::stop_token stop, const SignInWaiting& waiting) {
    // Made first, so a cancel during the set-up below is noticed too.
    const WaitingSignIn this_sign_in;
    const auto client = client_config_or_none();
    if (!client) {
        log().error("No Google client settings found (oauth_client.json missing)");
        throw SignInError("This copy of Carrowen is missing its Google sign-in settings.");
    }
    const nlohmann::json& installed = (*client)["installed"];
    FlowContext flow;
    flow.client_id = text_of(installed, "client_id");
    flow.client_secret = text_of(installed, "client_secret");
    flow.token_uri = text_of(installed, "token_uri", DEFAULT_TOKEN_URI);
    const std::string auth_uri = text_of(installed, "auth_uri", DEFAULT_AUTH_URI);

    // Outside the block, because it is read after the server is gone.
    Outcome outcome;
    {
        // The port is released when this block ends, however it ends.
        LoopbackServer server;
        // The port is known only once the server exists, so the server must come before the
        // address.
        flow.redirect_uri = "http://localhost:" + std::to_string(server.port()) + "/";
        flow.state = random_url_text(24);
        flow.verifier = random_url_text(64);  // 86 characters, within PKCE's 43 to 128
        std::string scope;
        for (const char* s : SCOPES) scope += (scope.empty() ? "" : " ") + std::string(s);
        // The browser sees the challenge but not the verifier, which goes only to the token
        // endpoint. Google gives a refresh token for "offline" access, and "consent" makes it give
        // one again to an account that agreed before.
        const std::string url = http::build_url(auth_uri, {{"response_type", "code"},
                                                           {"client_id", flow.client_id},
                                                           {"redirect_uri", flow.redirect_uri},
                                                           {"scope", scope},
                                                           {"state", flow.state},
                                                           {"code_challenge", pkce_challenge(flow.verifier)},
                                                           {"code_challenge_method", "S256"},
                                                           {"access_type", "offline"},
                                                           {"prompt", "consent"}});
        log().info("Starting browser sign-in");
        BrowserOpener opener;
        {
            // Copied under the lock and called outside it, so a slow opener does not hold up
            // set_browser_opener, and one that calls it does not deadlock.
            std::lock_guard guard(opener_state().lock);
            opener = opener_state().opener;
        }
        if (opener) opener(url);
        if (waiting) waiting(url);

        const double deadline = clock::now() + SIGN_IN_TIMEOUT;
        // `done` is tested first, so a redirect already handled wins over a cancel or stop that
        // arrived meanwhile. Each throw below unwinds the server and frees the port.
        while (!outcome.done) {
            if (stop.stop_requested()) {
                log().info("Browser sign-in stopped: Carrowen is closing");
                throw SignInError("Sign-in was stopped because Carrowen is closing.");
            }
            if (this_sign_in.cancelled()) {
                log().info("Browser sign-in cancelled in Carrowen");
                throw SignInError("Sign-in was cancelled.");
            }
            if (clock::now() > deadline) {
                log().warning("Browser sign-in timed out");
                throw SignInError("Sign-in took too long. Please try again.");
            }
            // The return value is not needed: a wait without a visitor and a request answered with
            // 404 both leave `done` false, and the loop goes round.
            server.serve_one(
                REQUEST_WAIT_SECONDS,
                [&](const LoopbackRequest& request) { return handle_redirect(flow, request, outcome); }, stop);
        }
    }

    if (!outcome.creds) {
        const std::string reason = outcome.error.empty() ? "unknown" : outcome.error;
        log().warning("Browser sign-in did not finish: " + reason);
        // Refusing on the consent page reads the same to the person as cancelling in the program.
        if (reason == "access_denied") throw SignInError("Sign-in was cancelled.");
        if (reason == "missing_scope")
            throw SignInError("Carrowen needs both Google Drive permissions. Please sign in again and leave both ticked.");
        throw SignInError("Sign-in didn't finish. Please try again.");
    }
    log().info("Browser sign-in completed (scopes " + scope_list_text(outcome.creds->scopes()) + ")");
    SignInResult result;
    if (!outcome.not_saved.empty()) {
        log().warning("Sign-in will not be remembered: " + outcome.not_saved);
        result.not_remembered = "You are signed in until Carrowen closes, but the sign-in could not be kept safely "
                                "on this computer (" +
                                outcome.not_saved + "), so you will need to sign in again next time.";
    }
    result.email = get_account_email();
    return result;
}

}  // namespace carrowen::core::auth
