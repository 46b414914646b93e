#pragma once
// The browser sign-in: OAuth 2.0 authorization code with PKCE (S256) for installed
// applications, answered on a loopback server on this computer (RFC 8252).

#include <functional>
#include <stop_token>
#include <string>

#include "base/errors.h"

namespace carrowen::core::auth {

inline constexpr double SIGN_IN_TIMEOUT = 600.0;     // seconds from opening the browser
inline constexpr double REQUEST_WAIT_SECONDS = 1.0;  // then the deadline is tested again

// A sign-in that did not complete; the message is a sentence for the user.
class SignInError : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "SignInError"; }
};

// The redirect's state differs from the one sent: not our sign-in.
class StateMismatchError : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "StateMismatchError"; }
};

// The token endpoint refused the authorization code ("<error>: <error_description>").
class TokenExchangeError : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "TokenExchangeError"; }
};

// Opens an address in the browser. The program installs the platform's default opener;
// tests a stand-in browser. Whether the browser really opened is not looked at.
using BrowserOpener = std::function<void(const std::string& url)>;
void set_browser_opener(BrowserOpener opener);
bool has_browser_opener();

struct SignInResult {
    std::string email;
    // Set when the sign-in holds for this run only because it could not be saved: a
    // sentence for the user that says so and why.
    std::string not_remembered;
};

// Told the consent page's address once the browser was asked to open it, so that the
// person can open it by hand when no browser appears.
using SignInWaiting = std::function<void(const std::string& url)>;

// Runs one sign-in on the calling thread (blocking up to SIGN_IN_TIMEOUT, or until `stop`
// is raised or cancel_sign_in is called, seen within REQUEST_WAIT_SECONDS); on success
// saves and installs the credential and gives the account's e-mail address.
// Throws SignInError, or the error of a step that could not run at all.
SignInResult run_sign_in_flow(std::stop_token stop = {}, const SignInWaiting& waiting = {});

// Ends every sign-in that waits for the browser now, as the person's own cancel: each
// releases its port and throws SignInError "Sign-in was cancelled.". True when one was
// waiting. Any thread.
bool cancel_sign_in();

}  // namespace carrowen::core::auth
