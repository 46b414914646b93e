#pragma once
// Google's OAuth 2.0 endpoints for installed apps, in-process on 127.0.0.1:
//   GET  /o/oauth2/auth  the consent screen: answers a stand-in browser with a 302 to the
//                        redirect_uri carrying code and state (or error), as scripted;
//                        with the consent page switched on, a page a person answers in a
//                        real browser (allow, cancel, untick a scope), posted to
//   POST /o/oauth2/approve
//   POST /token          authorization_code (with PKCE) and refresh_token grants.
// Issued access tokens are remembered so a FakeDrive can accept exactly those.
//
// Usage in a test:
//   carrowen::fakes::FakeOAuth oauth;           // client id/secret of its own
//   oauth.start();
//   write oauth.client_config() to oauth_client.json, let the code sign in ...
//   oauth.set_next_consent({.outcome = Consent::Outcome::deny});

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/http/http_client.h"
#include "tests/fakes/loopback_server.h"

namespace carrowen::fakes {

using Params = core::http::Params;

inline constexpr const char* SCOPE_DRIVE_READONLY = "https://www.googleapis.com/auth/drive.readonly";
inline constexpr const char* SCOPE_DRIVE_FILE = "https://www.googleapis.com/auth/drive.file";

// What the "user" does on the next consent screen.
struct Consent {
    enum class Outcome { grant, deny, error };
    Outcome outcome = Outcome::grant;
    std::string error = "access_denied";              // the error= value for deny / error
    std::optional<std::vector<std::string>> granted{};  // unset: every requested scope
    std::optional<std::string> state_override{};      // send this state instead of the request's
};

// One GET of the authorization URL, as received.
struct AuthorizationRequest {
    Params query;
    std::string value(const std::string& name) const;  // "" when absent
};

// One POST to the token endpoint, as received (decoded form fields).
struct TokenRequest {
    Params form;
    std::string value(const std::string& name) const;
};

// A scripted answer of the token endpoint, used once per token request it covers.
struct TokenFault {
    enum class Kind { garbage, status, delay };
    Kind kind = Kind::status;
    int status = 500;
    std::string body = R"({"error": "internal_failure", "error_description": "Backend Error"})";
    double delay_seconds = 0;  // Kind::delay: wait (on the clock) before answering normally
};

struct IssuedTokens {
    std::string access_token;
    std::string refresh_token;
    std::vector<std::string> scopes;
};

class FakeOAuth {
public:
    explicit FakeOAuth(std::string client_id = "1234567890-fake.apps.googleusercontent.com",
                       std::string client_secret = "GOCSPX-fake-client-secret-0123456");
    ~FakeOAuth();

    void start(int port = 0);
    void stop();
    std::string base_url() const { return server_.base_url(); }
    std::string auth_uri() const { return base_url() + "/o/oauth2/auth"; }
    std::string token_uri() const { return base_url() + "/token"; }
    const std::string& client_id() const { return client_id_; }
    const std::string& client_secret() const { return client_secret_; }
    // Google's client record for a desktop app, pointing at this server.
    nlohmann::json client_config() const;

    // Scripted consents take precedence over the page for the request they answer.
    void set_next_consent(Consent consent);
    // Shows a consent page instead of answering at once; `account` is the address it names.
    void set_consent_page(bool enabled, std::string account = {});
    // Keeps issued tokens in this JSON file (loaded now, saved after every grant), so a
    // program signed in against a restarted fake stays signed in.
    void set_state_file(std::filesystem::path path);
    void set_expires_in(int seconds);
    void add_token_fault(TokenFault fault);
    // Holds every refresh-grant request (before it is answered) until release_refreshes(),
    // so a test can change the program's state while a refresh is on its way.
    void hold_refreshes();
    void release_refreshes();
    // Waits up to `real_seconds` until `count` refreshes are held. True when they are.
    bool wait_for_held_refreshes(int count, double real_seconds);
    // Every known refresh token stops working (invalid_grant "Token has been expired or revoked.").
    void revoke_refresh_tokens();
    // Every access token issued so far stops being valid for FakeDrive.
    void expire_access_tokens();
    // Tokens as if a sign-in had happened earlier (for saved-credential tests).
    IssuedTokens issue_tokens(std::vector<std::string> scopes);

    bool is_valid_access_token(const std::string& token) const;
    std::vector<AuthorizationRequest> authorization_requests() const;
    std::vector<TokenRequest> token_requests() const;
    int refresh_count() const;

private:
    struct PendingCode {
        std::string client_id, redirect_uri, challenge, challenge_method;
        std::vector<std::string> scopes;
    };

    // An authorization request waiting for the person's answer on the consent page.
    struct PendingConsent {
        std::string redirect_uri, state, challenge, challenge_method;
        std::vector<std::string> scopes;
    };

    void authorize(const httplib::Request& req, httplib::Response& res);
    void approve(const httplib::Request& req, httplib::Response& res);
    void redirect_with_code(httplib::Response& res, const std::string& redirect_uri, const std::string& state,
                            PendingCode pending);
    void show_consent_page(httplib::Response& res, PendingConsent consent);
    void load_state_locked();
    void save_state_locked() const;
    void token(const httplib::Request& req, httplib::Response& res);
    void code_grant(const TokenRequest& request, httplib::Response& res);
    void refresh_grant(const TokenRequest& request, httplib::Response& res);
    IssuedTokens issue_locked(const std::vector<std::string>& scopes, bool with_refresh);
    std::string new_secret(const char* prefix);

    const std::string client_id_;
    const std::string client_secret_;
    LoopbackServer server_{"fake-oauth"};
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    Consent next_consent_;
    bool consent_scripted_ = false;
    bool consent_page_ = false;
    std::string consent_account_;
    std::map<std::string, PendingConsent> pending_consents_;
    std::filesystem::path state_file_;
    int expires_in_ = 3599;
    std::vector<TokenFault> faults_;
    std::map<std::string, PendingCode> codes_;
    std::map<std::string, std::vector<std::string>> refresh_tokens_;  // token -> scopes
    std::map<std::string, std::vector<std::string>> access_tokens_;
    std::vector<AuthorizationRequest> authorization_requests_;
    std::vector<TokenRequest> token_requests_;
    int refresh_count_ = 0;
    bool holding_refreshes_ = false;
    int held_refreshes_ = 0;
    std::condition_variable_any refresh_gate_;  // with mutex_
    unsigned serial_ = 0;
};

// BASE64URL(SHA256(verifier)) without padding, as PKCE's S256 method defines it.
std::string pkce_s256(const std::string& verifier);

}  // namespace carrowen::fakes
