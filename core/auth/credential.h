#pragma once
// The OAuth 2.0 credential of an installed application: access token with its expiry,
// refresh token, token endpoint, client id and secret, granted scopes. One object is
// shared by every thread: readers take copies of its fields under its own small lock,
// and refresh() replaces them in place.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "core/http/http_client.h"

namespace carrowen::core::auth {

// Seconds before the recorded expiry at which an access token already counts as
// expired, so a request never starts with a token that runs out on the way.
inline constexpr double EXPIRY_MARGIN_SECONDS = 60.0;
inline constexpr const char* DEFAULT_TOKEN_URI = "https://oauth2.googleapis.com/token";

// The token endpoint refused a refresh or answered something unusable. The message is
// "<error>: <error_description>" as the endpoint gave them (never a token).
class RefreshError : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "RefreshError"; }
};

// A saved record that cannot make a credential (refresh token, client id or secret missing).
class CredentialRecordError : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "CredentialRecordError"; }
};

// What the token endpoint answered to a refresh, before it is applied.
struct RefreshedToken {
    std::string token;
    std::optional<double> expiry;
    std::string refresh_token;        // empty: keep the one held
    std::vector<std::string> scopes;  // empty: keep the ones held
};

struct CredentialData {
    std::string token;
    std::optional<double> expiry;  // seconds since the Unix epoch, UTC, on carrowen::clock
    std::string refresh_token;
    std::string token_uri;
    std::string client_id;
    std::string client_secret;
    std::vector<std::string> scopes;
};

class Credential {
public:
    explicit Credential(CredentialData data);
    Credential(const Credential&) = delete;
    Credential& operator=(const Credential&) = delete;

    CredentialData data() const;
    std::string access_token() const;
    std::optional<double> expiry() const;
    std::vector<std::string> scopes() const;
    bool has_refresh_token() const;

    // An access token is present and not expired.
    bool valid() const;
    // The expiry, less the margin, has been reached. An unknown expiry counts as expired,
    // so a saved record without one is refreshed before its token is trusted.
    bool expired() const;

    // The refresh-token grant (RFC 6749 section 6) at the token endpoint; updates the
    // token, expiry and (when the answer names them) scopes and refresh token.
    // Throws RefreshError, or the HTTP layer's errors.
    void refresh(http::HttpSession& session);
    // The two halves of refresh(): asking the endpoint changes nothing, so the caller can
    // decide afterwards whether the answer still belongs to the credential in use.
    RefreshedToken request_refresh(http::HttpSession& session) const;
    void apply(const RefreshedToken& refreshed);

    // Google's authorized-user form: token, refresh_token, token_uri, client_id,
    // client_secret, scopes, expiry (ISO time with "Z"; absent when unknown).
    nlohmann::ordered_json to_authorized_user_json() const;

private:
    mutable std::mutex lock_;
    CredentialData data_;
};

// The scopes of a record: a list of texts, or one text split at whitespace.
std::vector<std::string> scopes_from_json(const nlohmann::json& value);

// A credential from a saved authorized-user record, asking for `scopes` when the record
// names none. Throws CredentialRecordError when refresh_token, client_id or
// client_secret is missing or empty.
CredentialData credential_from_authorized_user(const nlohmann::json& record,
                                               const std::vector<std::string>& scopes);

// The expiry as the log shows it, "YYYY-MM-DD HH:MM:SS[.ffffff]Z"; "None" when unknown.
std::string expiry_log_text(const std::optional<double>& expiry);
// The expiry as token.json keeps it, "YYYY-MM-DDTHH:MM:SS[.ffffff]Z".
std::string expiry_file_text(double expiry);
// Reads the file form (with or without fractions or "Z"); nullopt when not a time.
std::optional<double> parse_expiry(const std::string& text);

}  // namespace carrowen::core::auth
