// Behaviour follows Google's OAuth 2.0 for installed apps (loopback redirect, PKCE) and
// the token endpoint's JSON error answers (RFC 6749 section 5.2).

#include "tests/fakes/fake_oauth.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "base/clock.h"

namespace carrowen::fakes {
namespace {

using core::http::build_url;
using core::http::parse_query;

std::string find_value(const Params& params, const std::string& name) {
    for (const auto& [key, value] : params) {
        if (key == name) return value;
    }
    return {};
}

std::vector<std::string> split_scopes(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream stream(text);
    for (std::string scope; stream >> scope;) out.push_back(scope);
    return out;
}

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

bool loopback_redirect(const std::string& uri) {
    for (const char* prefix : {"http://127.0.0.1:", "http://[::1]:", "http://localhost:"}) {
        if (uri.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

}  // namespace

std::string pkce_s256(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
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
    server_.http().Get("/o/oauth2/auth", [this](const auto& req, auto& res) { authorize(req, res); });
    server_.http().Get("/o/oauth2/v2/auth", [this](const auto& req, auto& res) { authorize(req, res); });
    server_.http().Post("/token", [this](const auto& req, auto& res) { token(req, res); });
}

FakeOAuth::~FakeOAuth() { stop(); }

void FakeOAuth::start() {
    stopping_ = false;
    server_.start();
}

void FakeOAuth::stop() {
    stopping_ = true;
    server_.stop();
}

nlohmann::json FakeOAuth::client_config() const {
    return {{"installed",
             {{"client_id", client_id_},
              {"project_id", "carrowen-fake"},
              {"auth_uri", auth_uri()},
              {"token_uri", token_uri()},
              {"client_secret", client_secret_},
              {"redirect_uris", {"http://localhost"}}}}};
}

void FakeOAuth::set_next_consent(Consent consent) {
    std::lock_guard lock(mutex_);
    next_consent_ = std::move(consent);
}

void FakeOAuth::set_expires_in(int seconds) {
    std::lock_guard lock(mutex_);
    expires_in_ = seconds;
}

void FakeOAuth::add_token_fault(TokenFault fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(fault));
}

void FakeOAuth::revoke_refresh_tokens() {
    std::lock_guard lock(mutex_);
    refresh_tokens_.clear();
}

void FakeOAuth::expire_access_tokens() {
    std::lock_guard lock(mutex_);
    access_tokens_.clear();
}

IssuedTokens FakeOAuth::issue_tokens(std::vector<std::string> scopes) {
    std::lock_guard lock(mutex_);
    return issue_locked(scopes, true);
}

bool FakeOAuth::is_valid_access_token(const std::string& token) const {
    std::lock_guard lock(mutex_);
    return access_tokens_.contains(token);
}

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

std::string FakeOAuth::new_secret(const char* prefix) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out = prefix + std::to_string(++serial_) + "-";
    for (int i = 0; i < 40; ++i) out += ALPHABET[random() % 64];
    return out;
}

IssuedTokens FakeOAuth::issue_locked(const std::vector<std::string>& scopes, bool with_refresh) {
    IssuedTokens tokens{new_secret("ya29.fake"), with_refresh ? new_secret("1//fake") : std::string(), scopes};
    access_tokens_[tokens.access_token] = scopes;
    if (with_refresh) refresh_tokens_[tokens.refresh_token] = scopes;
    return tokens;
}

void FakeOAuth::authorize(const httplib::Request& req, httplib::Response& res) {
    AuthorizationRequest request;
    const auto question = req.target.find('?');
    if (question != std::string::npos) request.query = parse_query(req.target.substr(question + 1));
    Consent consent;
    {
        std::lock_guard lock(mutex_);
        authorization_requests_.push_back(request);
        consent = std::exchange(next_consent_, Consent{});
    }
    if (request.value("client_id") != client_id_) return error_page(res, 401, "invalid_client");
    const std::string redirect_uri = request.value("redirect_uri");
    if (!loopback_redirect(redirect_uri)) return error_page(res, 400, "redirect_uri_mismatch");
    if (request.value("response_type") != "code" || request.value("scope").empty()) {
        return error_page(res, 400, "invalid_request");
    }
    const std::string state = consent.state_override.value_or(request.value("state"));

    Params answer;
    if (consent.outcome != Consent::Outcome::grant) {
        answer = {{"error", consent.error}};
        if (!state.empty()) answer.emplace_back("state", state);
    } else {
        PendingCode pending{client_id_, redirect_uri, request.value("code_challenge"),
                            request.value("code_challenge_method"),
                            consent.granted.value_or(split_scopes(request.value("scope")))};
        // A challenge sent without a method means "plain".
        if (!pending.challenge.empty() && pending.challenge_method.empty()) pending.challenge_method = "plain";
        std::string code;
        {
            std::lock_guard lock(mutex_);
            code = new_secret("4/0Afake");
            answer = {{"state", state}, {"code", code}, {"scope", join_scopes(pending.scopes)}};
            codes_[code] = std::move(pending);
        }
        if (state.empty()) answer.erase(answer.begin());
    }
    res.status = 302;
    res.set_header("Location", build_url(redirect_uri, answer));
}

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
                clock::sleep_for(fault->delay_seconds, [this] { return stopping_.load(); });
                break;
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
    if (code.empty() || request.value("redirect_uri").empty()) {
        return oauth_error(res, 400, "invalid_request", "Missing required parameter: code");
    }
    std::lock_guard lock(mutex_);
    const auto found = codes_.find(code);
    if (found == codes_.end()) return oauth_error(res, 400, "invalid_grant", "Bad Request");
    // A code is spent by its first use, whether or not that use succeeds.
    const PendingCode pending = found->second;
    codes_.erase(found);
    if (pending.redirect_uri != request.value("redirect_uri")) {
        return oauth_error(res, 400, "redirect_uri_mismatch", "Bad Request");
    }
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
