// Behaviour follows Google's OAuth 2.0 for installed apps (loopback redirect, PKCE) and
// the token endpoint's JSON error answers (RFC 6749 section 5.2).

#include "tests/fakes/fake_oauth.h"

#include "base/html_escape.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "base/clock.h"
#include "core/auth/auth_pages.h"

namespace carrowen::fakes {
namespace {

using core::http::build_url;
using core::http::parse_query;

// Gives the first value for a repeated name, and an empty string both for a missing parameter and
// for one sent empty, so callers treat the two alike. The repeated scope fields of the consent
// form need a loop of their own in approve.
std::string find_value(const Params& params, const std::string& name) {
    for (const auto& [key, value] : params) {
        if (key == name) return value;
    }
    return {};
}

// Splits on runs of whitespace, so doubled or trailing spaces yield no empty scopes and blank text
// yields an empty list.
std::vector<std::string> split_scopes(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream stream(text);
    for (std::string scope; stream >> scope;) out.push_back(scope);
    return out;
}

// Puts a space before each scope except the first, which gives the form split_scopes reads back:
// two scopes "a" and "b" become "a b", and an empty list becomes an empty string.
std::string join_scopes(const std::vector<std::string>& scopes) {
    std::string out;
    for (const auto& scope : scopes) out += (out.empty() ? "" : " ") + scope;
    return out;
}

void oauth_error(httplib::Response& res, int status, const std::string& error, const std::string& description) {
    res.status = status;
    res.set_content(nlohmann::json{{"error", error}, {"error_description", description}}.dump(2),
                    "application/json; charset=utf-8");
}

// Google shows these on its own page instead of redirecting.
void error_page(httplib::Response& res, int status, const std::string& error) {
    res.status = status;
    res.set_content("<html><body><h1>Error " + std::to_string(status) + ": " + error + "</h1></body></html>",
                    "text/html; charset=utf-8");
}

// What Google's consent screen says for each scope.
std::string scope_description(const std::string& scope) {
    // A scope missing from this table is shown on the consent page by its raw name, so a new scope
    // works without an entry here.
    static const std::map<std::string, std::string> descriptions = {
        {SCOPE_DRIVE_READONLY, "See and download all your Google Drive files"},
        {SCOPE_DRIVE_FILE, "See, edit, create, and delete only the specific Google Drive files you use with this app"},
        {"https://www.googleapis.com/auth/drive", "See, edit, create, and delete all of your Google Drive files"},
    };
    const auto found = descriptions.find(scope);
    return found == descriptions.end() ? scope : found->second;
}

const char* const CONSENT_STYLE = R"(
body{font-family:Roboto,Arial,sans-serif;background:#f0f4f9;margin:0;color:#1f1f1f}
main{max-width:520px;margin:48px auto;background:#fff;border-radius:28px;padding:36px 40px}
h1{font-size:24px;font-weight:400;margin:0 0 8px}
.account{display:inline-block;border:1px solid #747775;border-radius:16px;padding:4px 12px;margin-bottom:24px}
.note{font-size:13px;color:#444746;background:#fef7e0;border-radius:8px;padding:8px 12px}
label{display:flex;gap:12px;align-items:flex-start;padding:12px 0;border-bottom:1px solid #e1e3e1}
.buttons{display:flex;justify-content:flex-end;gap:12px;margin-top:28px}
button{border-radius:20px;padding:10px 24px;font-size:14px;border:1px solid #747775;background:#fff;cursor:pointer}
button[value=allow]{background:#0b57d0;color:#fff;border-color:#0b57d0}
)";

bool loopback_redirect(const std::string& uri) {
    for (const char* prefix : {"http://127.0.0.1:", "http://[::1]:", "http://localhost:"}) {
        if (uri.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

}  // namespace

// Computes the S256 challenge for a verifier: the SHA-256 digest in base64, with the URL-safe
// letters and no padding. code_grant compares the result with the challenge that came with the
// authorization request.
std::string pkce_s256(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    // The 32-byte digest encodes to 44 characters plus the terminating zero that EVP_EncodeBlock
    // writes, so 64 bytes are enough. The returned length leaves out that zero; dropping the
    // single "=" leaves 43 characters.
    unsigned char encoded[64] = {};
    const int length = EVP_EncodeBlock(encoded, digest, sizeof digest);
    std::string out(reinterpret_cast<char*>(encoded), static_cast<size_t>(length));
    std::ranges::replace(out, '+', '-');
    std::ranges::replace(out, '/', '_');
    while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
}

std::string AuthorizationRequest::value(const std::string& name) const { return find_value(query, name); }
std::string TokenRequest::value(const std::string& name) const { return find_value(form, name); }

FakeOAuth::FakeOAuth(std::string client_id, std::string client_secret)
    : client_id_(std::move(client_id)), client_secret_(std::move(client_secret)) {
    // Both authorization paths lead to the same handler. The handlers capture this, so the object
    // must stay at its address while the server runs.
    server_.http().Get("/o/oauth2/auth", [this](const auto& req, auto& res) { authorize(req, res); });
    server_.http().Get("/o/oauth2/v2/auth", [this](const auto& req, auto& res) { authorize(req, res); });
    server_.http().Post("/o/oauth2/approve", [this](const auto& req, auto& res) { approve(req, res); });
    server_.http().Post("/token", [this](const auto& req, auto& res) { token(req, res); });
}

FakeOAuth::~FakeOAuth() { stop(); }

void FakeOAuth::start(int port) {
    // Clears the flag left by an earlier stop(), otherwise a delay fault after a restart would be
    // told to end its sleep at once.
    stopping_ = false;
    server_.start(port);
}

// Lets waiting handlers go before stopping the server: stopping_ ends the sleep of a delay fault,
// and clearing holding_refreshes_ frees held refreshes, which could otherwise sit in token() for
// up to 60 seconds. The notify comes after the flags are set, so woken handlers see the new
// values.
void FakeOAuth::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        holding_refreshes_ = false;
    }
    refresh_gate_.notify_all();
    server_.stop();
}

// Makes refresh requests that reach the gate in token() wait there until release_refreshes() or
// stop(). Code exchanges are not held. A test can pair this with wait_for_held_refreshes() to know
// that requests have really arrived before it acts.
void FakeOAuth::hold_refreshes() {
    std::lock_guard lock(mutex_);
    holding_refreshes_ = true;
}

void FakeOAuth::release_refreshes() {
    {
        std::lock_guard lock(mutex_);
        holding_refreshes_ = false;
    }
    refresh_gate_.notify_all();
}

// Waits on the same condition variable as the held handlers; token() signals it after raising
// held_refreshes_, which is what wakes this wait. The count covers refreshes held at this moment,
// not all that have ever been held.
bool FakeOAuth::wait_for_held_refreshes(int count, double real_seconds) {
    std::unique_lock lock(mutex_);
    return clock::wait_real(refresh_gate_, lock, real_seconds, {}, [&] { return held_refreshes_ >= count; });
}

// Builds the JSON in the shape of an installed-app client file, with the endpoints pointing at
// this server. The main program reads it after start(), once the port is settled.
nlohmann::json FakeOAuth::client_config() const {
    return {{"installed",
             {{"client_id", client_id_},
              {"project_id", "carrowen-fake"},
              {"auth_uri", auth_uri()},
              {"token_uri", token_uri()},
              {"client_secret", client_secret_},
              {"redirect_uris", {"http://localhost"}}}}};
}

// Scripts the answer to the next authorization request only. The separate flag is needed because
// next_consent_ holds a default Consent when nothing was scripted; with the flag set, authorize()
// skips the consent page for that one request.
void FakeOAuth::set_next_consent(Consent consent) {
    std::lock_guard lock(mutex_);
    next_consent_ = std::move(consent);
    consent_scripted_ = true;
}

void FakeOAuth::set_consent_page(bool enabled, std::string account) {
    std::lock_guard lock(mutex_);
    consent_page_ = enabled;
    consent_account_ = std::move(account);
}

// Loads at once, so tokens issued in an earlier run are accepted again. Tokens already in memory
// stay, except that an entry with the same token takes its scopes from the file. Nothing is
// written until tokens are next issued or cleared.
void FakeOAuth::set_state_file(std::filesystem::path path) {
    std::lock_guard lock(mutex_);
    state_file_ = std::move(path);
    load_state_locked();
}

// Expects mutex_ to be held. A file that is absent, is not valid JSON or does not hold an object
// leaves the state as it was; the parse is told not to throw, and its discarded result fails the
// is_object() test.
void FakeOAuth::load_state_locked() {
    std::ifstream in(state_file_, std::ios::binary);
    if (!in) return;
    const auto state = nlohmann::json::parse(in, nullptr, false);
    if (!state.is_object()) return;
    const auto load = [&state](const char* key, std::map<std::string, std::vector<std::string>>& into) {
        const auto found = state.find(key);
        if (found == state.end() || !found->is_object()) return;
        for (const auto& [token, scopes] : found->items()) {
            if (scopes.is_array()) into[token] = scopes.get<std::vector<std::string>>();
        }
    };
    load("refresh_tokens", refresh_tokens_);
    load("access_tokens", access_tokens_);
    // Restoring the counter keeps new secrets from repeating the numbers of those already in the
    // file.
    serial_ = state.value("serial", serial_);
}

// Expects mutex_ to be held, and does nothing without a state file. Only tokens and the counter
// are kept: authorization codes and open consent pages do not survive a restart.
void FakeOAuth::save_state_locked() const {
    if (state_file_.empty()) return;
    const nlohmann::json state = {
        {"refresh_tokens", refresh_tokens_}, {"access_tokens", access_tokens_}, {"serial", serial_}};
    // Writing to a neighbouring file and renaming it over the real one keeps a half-written state
    // from being loaded later. If the write fails, the previous file stays in place. The inner
    // block closes the stream before the rename.
    std::filesystem::path tmp = state_file_;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << state.dump(2);
        if (!out.flush()) return;
    }
    std::error_code ignored;
    std::filesystem::rename(tmp, state_file_, ignored);
}

// Changes only the lifetime reported in later token answers. No expiry time is stored with a
// token, so a short value makes a client refresh early but does not make is_valid_access_token()
// refuse the old token; expire_access_tokens() does that.
void FakeOAuth::set_expires_in(int seconds) {
    std::lock_guard lock(mutex_);
    expires_in_ = seconds;
}

// Faults queue up, and each token request uses one, oldest first, whatever its grant type.
void FakeOAuth::add_token_fault(TokenFault fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(fault));
}

// Access tokens already issued keep working; the next refresh gets invalid_grant, which tells the
// client to sign in again.
void FakeOAuth::revoke_refresh_tokens() {
    std::lock_guard lock(mutex_);
    refresh_tokens_.clear();
    save_state_locked();
}

void FakeOAuth::expire_access_tokens() {
    std::lock_guard lock(mutex_);
    access_tokens_.clear();
    save_state_locked();
}

// Hands out an access and refresh token pair directly, without a browser, a code or the token
// endpoint, and leaves the request logs untouched.
IssuedTokens FakeOAuth::issue_tokens(std::vector<std::string> scopes) {
    std::lock_guard lock(mutex_);
    return issue_locked(scopes, true);
}

bool FakeOAuth::is_valid_access_token(const std::string& token) const {
    std::lock_guard lock(mutex_);
    return access_tokens_.contains(token);
}

// Returns a copy made under the lock, so the caller can go through it while handlers keep
// appending.
std::vector<AuthorizationRequest> FakeOAuth::authorization_requests() const {
    std::lock_guard lock(mutex_);
    return authorization_requests_;
}

std::vector<TokenRequest> FakeOAuth::token_requests() const {
    std::lock_guard lock(mutex_);
    return token_requests_;
}

int FakeOAuth::refresh_count() const {
    std::lock_guard lock(mutex_);
    return refresh_count_;
}

// Callers must hold mutex_, because the counter is shared; the random generator is per thread.
// With the counter at 7 and the prefix "1//fake" the result is "1//fake8-" and 40 random
// characters, so the counter alone keeps secrets with the same prefix distinct.
std::string FakeOAuth::new_secret(const char* prefix) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out = prefix + std::to_string(++serial_) + "-";
    // The alphabet has exactly 64 characters, so the remainder picks each of them equally often
    // and stays inside the array.
    for (int i = 0; i < 40; ++i) out += ALPHABET[random() % 64];
    return out;
}

// Expects mutex_ to be held. Records the tokens with their scopes and saves once, after both maps
// are updated, so the file never holds half of a pair. Without a refresh token that field is left
// empty.
IssuedTokens FakeOAuth::issue_locked(const std::vector<std::string>& scopes, bool with_refresh) {
    IssuedTokens tokens{new_secret("ya29.fake"), with_refresh ? new_secret("1//fake") : std::string(), scopes};
    access_tokens_[tokens.access_token] = scopes;
    if (with_refresh) refresh_tokens_[tokens.refresh_token] = scopes;
    save_state_locked();
    return tokens;
}

// Records the request before checking it, so refused requests show up in authorization_requests()
// too. It then answers in one of three ways: an error page, the consent page, or a redirect
// decided by the scripted or default Consent.
void FakeOAuth::authorize(const httplib::Request& req, httplib::Response& res) {
    AuthorizationRequest request;
    const auto question = req.target.find('?');
    if (question != std::string::npos) request.query = parse_query(req.target.substr(question + 1));
    Consent consent;
    bool ask_person = false;
    {
        std::lock_guard lock(mutex_);
        authorization_requests_.push_back(request);
        ask_person = consent_page_ && !consent_scripted_;
        // Taking the scripted consent and clearing its flag under one lock means that just one
        // request gets it. It is used up even if that request is refused by the checks below.
        consent = std::exchange(next_consent_, Consent{});
        consent_scripted_ = false;
    }
    // These checks answer with a page and no Location header, so nothing is sent to a redirect
    // address before it has passed.
    if (request.value("client_id") != client_id_) return error_page(res, 401, "invalid_client");
    const std::string redirect_uri = request.value("redirect_uri");
    if (!loopback_redirect(redirect_uri)) return error_page(res, 400, "redirect_uri_mismatch");
    if (request.value("response_type") != "code" || request.value("scope").empty()) {
        return error_page(res, 400, "invalid_request");
    }
    PendingCode pending{client_id_, redirect_uri, request.value("code_challenge"),
                        request.value("code_challenge_method"), split_scopes(request.value("scope"))};
    // A challenge sent without a method means "plain".
    if (!pending.challenge.empty() && pending.challenge_method.empty()) pending.challenge_method = "plain";
    if (ask_person) {
        return show_consent_page(res, {redirect_uri, request.value("state"), pending.challenge,
                                       pending.challenge_method, pending.scopes});
    }

    // An override lets a test return a state the client did not send. An empty override leaves the
    // parameter out altogether.
    const std::string state = consent.state_override.value_or(request.value("state"));
    if (consent.outcome != Consent::Outcome::grant) {
        Params answer = {{"error", consent.error}};
        if (!state.empty()) answer.emplace_back("state", state);
        res.status = 302;
        res.set_header("Location", build_url(redirect_uri, answer));
        return;
    }
    // Scripted scopes replace the requested ones outright, so a test can grant fewer scopes, or
    // others than were asked for. The consent page path filters them instead.
    if (consent.granted) pending.scopes = *consent.granted;
    redirect_with_code(res, redirect_uri, state, std::move(pending));
}

// Stores the pending grant under a new code and sends the browser back with it. It takes mutex_
// itself, so authorize() and approve() call it after their own locked blocks have ended.
void FakeOAuth::redirect_with_code(httplib::Response& res, const std::string& redirect_uri, const std::string& state,
                                   PendingCode pending) {
    Params answer;
    {
        std::lock_guard lock(mutex_);
        const std::string code = new_secret("4/0Afake");
        answer = {{"state", state}, {"code", code}, {"scope", join_scopes(pending.scopes)}};
        codes_[code] = std::move(pending);
    }
    // Relies on state being the first entry of answer; moving it in the list above would drop
    // another parameter here.
    if (state.empty()) answer.erase(answer.begin());
    res.status = 302;
    res.set_header("Location", build_url(redirect_uri, answer));
}

void FakeOAuth::show_consent_page(httplib::Response& res, PendingConsent consent) {
    std::string id;
    std::string account;
    // Copied because consent is moved into the map below, while the rows still need the scopes.
    std::vector<std::string> scopes = consent.scopes;
    {
        std::lock_guard lock(mutex_);
        // The hidden form field carries this id back, and approve() uses it to find the redirect
        // address, state and challenge on the server side, so the form need not contain them.
        id = new_secret("consent-");
        account = consent_account_;
        pending_consents_[id] = std::move(consent);
    }
    std::string rows;
    for (const auto& scope : scopes) {
        // Browsers leave unticked checkboxes out of the form, so the scope fields that come back
        // are the ones the person kept. The value is escaped because it comes from the request's
        // query.
        rows += "<label><input type=\"checkbox\" name=\"scope\" value=\"" + html_escape(scope) + "\" checked><span>" +
                html_escape(scope_description(scope)) + "</span></label>\n";
    }
    const std::string page =
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Sign in - Google Accounts</title>"
        "<style>" + std::string(CONSENT_STYLE) + "</style></head><body><main>"
        "<h1>Carrowen wants to access your Google Account</h1>" +
        (account.empty() ? std::string() : "<div class=\"account\">" + html_escape(account) + "</div>") +
        "<p class=\"note\">This is the local sandbox's stand-in for Google's consent screen. Nothing leaves this "
        "computer.</p><form method=\"post\" action=\"/o/oauth2/approve\">"
        "<input type=\"hidden\" name=\"consent\" value=\"" + html_escape(id) + "\">"
        "<p>Select what Carrowen can access</p>\n" + rows +
        "<div class=\"buttons\"><button type=\"submit\" name=\"decision\" value=\"deny\">Cancel</button>"
        "<button type=\"submit\" name=\"decision\" value=\"allow\">Continue</button></div></form></main></body></html>";
    res.set_content(page, "text/html; charset=utf-8");
}

void FakeOAuth::approve(const httplib::Request& req, httplib::Response& res) {
    const Params form = parse_query(req.body);
    std::optional<PendingConsent> consent;
    {
        std::lock_guard lock(mutex_);
        const auto found = pending_consents_.find(find_value(form, "consent"));
        if (found != pending_consents_.end()) {
            // Moving the entry out and erasing it under the same lock lets a form be answered
            // once; a second submit finds nothing, even if it arrives at the same time.
            consent = std::move(found->second);
            pending_consents_.erase(found);
        }
    }
    // Answered twice, or never asked: Google shows its own error page.
    if (!consent) return error_page(res, 400, "invalid_request");

    // Anything but "allow" counts as a refusal, including a form without a decision.
    if (find_value(form, "decision") != "allow") {
        Params answer = {{"error", "access_denied"}};
        if (!consent->state.empty()) answer.emplace_back("state", consent->state);
        res.status = 302;
        res.set_header("Location", build_url(consent->redirect_uri, answer));
        return;
    }
    // Only scopes that were asked for can be granted, however the form was altered.
    std::vector<std::string> granted;
    for (const auto& [key, value] : form) {
        if (key == "scope" && std::ranges::find(consent->scopes, value) != consent->scopes.end()) {
            granted.push_back(value);
        }
    }
    redirect_with_code(res, consent->redirect_uri, consent->state,
                       {client_id_, consent->redirect_uri, consent->challenge, consent->challenge_method,
                        std::move(granted)});
}

// Handles a token request in a fixed order: record it, apply a queued fault, hold it if it is a
// refresh, check the client, then dispatch on the grant type. Recording comes first, so
// refresh_count() includes refreshes that fail or meet a fault.
void FakeOAuth::token(const httplib::Request& req, httplib::Response& res) {
    TokenRequest request{parse_query(req.body)};
    std::optional<TokenFault> fault;
    {
        std::lock_guard lock(mutex_);
        token_requests_.push_back(request);
        if (request.value("grant_type") == "refresh_token") ++refresh_count_;
        if (!faults_.empty()) {
            fault = faults_.front();
            faults_.erase(faults_.begin());
        }
    }
    if (fault) {
        switch (fault->kind) {
            case TokenFault::Kind::garbage:
                res.set_content("<html>not json", "application/json; charset=utf-8");
                return;
            case TokenFault::Kind::status:
                res.status = fault->status;
                res.set_content(fault->body, "application/json; charset=utf-8");
                return;
            case TokenFault::Kind::delay:
                // Sleeps without holding mutex_, so other requests go on meanwhile. Unlike the
                // other two kinds, a delay then continues to the normal answer.
                clock::sleep_for(fault->delay_seconds, [this] { return stopping_.load(); });
                break;
        }
    }
    if (request.value("grant_type") == "refresh_token") {
        // The refresh token is looked up only after this wait, so revoking tokens while a refresh
        // is held makes it fail with invalid_grant once released.
        std::unique_lock lock(mutex_);
        if (holding_refreshes_) {
            ++held_refreshes_;
            refresh_gate_.notify_all();
            // Bounded, so a test that forgets to release still ends.
            clock::wait_real(refresh_gate_, lock, 60, {}, [this] { return !holding_refreshes_; });
            --held_refreshes_;
        }
    }
    const std::string client_id = request.value("client_id");
    if (client_id != client_id_) return oauth_error(res, 401, "invalid_client", "The OAuth client was not found.");
    if (request.value("client_secret") != client_secret_) return oauth_error(res, 401, "invalid_client", "Unauthorized");

    const std::string grant = request.value("grant_type");
    if (grant == "authorization_code") return code_grant(request, res);
    if (grant == "refresh_token") return refresh_grant(request, res);
    oauth_error(res, 400, "unsupported_grant_type", "Invalid grant_type: " + grant);
}

void FakeOAuth::code_grant(const TokenRequest& request, httplib::Response& res) {
    const std::string code = request.value("code");
    // Checked before the code is looked up, so a request without a redirect address does not spend
    // its code.
    if (code.empty() || request.value("redirect_uri").empty()) {
        return oauth_error(res, 400, "invalid_request", "Missing required parameter: code");
    }
    // Held to the end, since issue_locked() requires it, and so that two requests with the same
    // code cannot both find it.
    std::lock_guard lock(mutex_);
    const auto found = codes_.find(code);
    if (found == codes_.end()) return oauth_error(res, 400, "invalid_grant", "Bad Request");
    // A code is spent by its first use, whether or not that use succeeds.
    const PendingCode pending = found->second;
    codes_.erase(found);
    if (pending.redirect_uri != request.value("redirect_uri")) {
        return oauth_error(res, 400, "redirect_uri_mismatch", "Bad Request");
    }
    // Without a challenge in the authorization request no verifier is asked for. With S256 the
    // verifier is hashed before the comparison; under another method it must equal the challenge
    // itself. An empty verifier is refused either way.
    if (!pending.challenge.empty()) {
        const std::string verifier = request.value("code_verifier");
        const std::string expected = pending.challenge_method == "S256" ? pkce_s256(verifier) : verifier;
        if (verifier.empty() || expected != pending.challenge) {
            return oauth_error(res, 400, "invalid_grant", "Bad Request");
        }
    }
    const IssuedTokens tokens = issue_locked(pending.scopes, true);
    res.set_content(nlohmann::ordered_json{{"access_token", tokens.access_token},
                                           {"expires_in", expires_in_},
                                           {"refresh_token", tokens.refresh_token},
                                           {"scope", join_scopes(tokens.scopes)},
                                           {"token_type", "Bearer"}}
                        .dump(2),
                    "application/json; charset=utf-8");
}

// Issues a new access token with the scopes of the original grant. The refresh token is not
// replaced and stays valid, so the answer carries none, and earlier access tokens remain accepted
// as well.
void FakeOAuth::refresh_grant(const TokenRequest& request, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    const auto found = refresh_tokens_.find(request.value("refresh_token"));
    if (found == refresh_tokens_.end()) {
        return oauth_error(res, 400, "invalid_grant", "Token has been expired or revoked.");
    }
    const IssuedTokens tokens = issue_locked(found->second, false);
    res.set_content(nlohmann::ordered_json{{"access_token", tokens.access_token},
                                           {"expires_in", expires_in_},
                                           {"scope", join_scopes(tokens.scopes)},
                                           {"token_type", "Bearer"}}
                        .dump(2),
                    "application/json; charset=utf-8");
}

}  // namespace carrowen::fakes
