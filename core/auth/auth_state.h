#pragma once
// The one Google account of the process: the shared credential with its generation,
// per-thread Drive clients and authorised HTTP sessions, the saved sign-in in
// token.json, the account's e-mail address, and signing out.

#include <cstdint>
#include <memory>
#include <string>

#include "base/errors.h"
#include "core/auth/credential.h"
#include "core/drive/drive_client.h"
#include "core/http/http_client.h"

namespace carrowen::core::auth {

class NotAuthenticated : public Error {
public:
    explicit NotAuthenticated(SourceLocation where = SourceLocation::current())
        : Error("Not connected to Google Drive", where) {}
    const char* kind() const noexcept override { return "NotAuthenticated"; }
};

// An HTTP session whose every request carries "Authorization: Bearer <access token>" of
// the shared credential, refreshed first when it is no longer valid. For the engines'
// raw media and resumable-upload requests. Used by one thread.
class AuthSession {
public:
    AuthSession() = default;
    AuthSession(const AuthSession&) = delete;
    AuthSession& operator=(const AuthSession&) = delete;

    // Throws NotAuthenticated, a refresh error, or the HTTP layer's errors.
    http::HttpResponse perform(http::Request request);
    http::HttpSession& http() { return session_; }

private:
    http::HttpSession session_;
};

// The shared credential, refreshed (once, however many threads ask) when it has expired
// and can be refreshed. Throws NotAuthenticated; a failed refresh is raised on.
std::shared_ptr<Credential> get_credentials();

// The credential as it is held now, expired or not; never refreshes, never waits on the
// credential lock's refresh, never sends anything. For readers that only describe it (the
// diagnostics snapshot, which a remote log request builds on the dashboard's thread).
std::shared_ptr<Credential> held_credentials();

// After Google refused `rejected_token` (HTTP 401): refreshes the current credential if
// it still holds that token, once however many threads ask at the same time (the others
// wait and share the answer); when it already holds another one, nothing is refreshed.
// True when the current credential now holds another token, so the request is worth
// sending again. A failed refresh is raised on.
bool refresh_after_rejection(const std::string& rejected_token);

// The calling thread's Drive v3 client, rebuilt after every change of the credential.
drive::DriveClient& get_service();

// The calling thread's authorised HTTP session.
AuthSession& get_auth_session();

// True when a credential is held (its validity is not tested).
bool is_authenticated();

// The account's e-mail address ("Connected" when Drive does not tell it), looked up
// once per credential; registered with the log so it never shows there.
std::string get_account_email();
// The address once get_account_email has looked it up for the held credential; never
// asks Drive.
std::optional<std::string> looked_up_account_email();

// Loads token.json into memory when it is usable (right scopes, same client, valid or
// refreshable). Never throws; every refusal is logged.
bool load_saved_credentials();

// Writes the credential to token.json (protected). Throws on failure.
void save_creds(const Credential& credential);

// Replaces the credential (null signs out in memory), raises the generation and forgets
// the e-mail address.
void set_creds(std::shared_ptr<Credential> credential);

// Installs the credential of a new sign-in and saves it, together under the credential
// lock. When it cannot be saved it is still installed for this run, and a sign-in saved
// before is deleted (it would bring the earlier account back at the next start); the
// result is then the reason (the error's message), else empty.
std::string adopt_sign_in(std::shared_ptr<Credential> credential);

// Deletes token.json and the in-memory credential. Nothing is sent to Google.
// Throws when the file cannot be deleted (the credential then stays).
void sign_out();

// Raised by one on every set_creds.
std::uint64_t auth_generation();

}  // namespace carrowen::core::auth
