// The page's access to the Google account: status, browser sign-in and sign-out.
#include "app/bridge/auth_ops.h"

#include "app/bridge/handlers.h"
#include "app/bridge/operations.h"
#include "app/bridge/page_events.h"
#include "app/shell/close_logic.h"
#include "app_logger/exception_text.h"
#include "app_logger/logger.h"
#include "core/auth/auth_state.h"
#include "core/auth/sign_in_flow.h"
#include "platform/process_launch.h"

namespace carrowen::app {
namespace {

// An opener that is already set stays in place, so this can run ahead of each sign-in without
// replacing it.
void ensure_browser_opener() {
    if (!core::auth::has_browser_opener())
        core::auth::set_browser_opener([](const std::string& url) { platform::open_with_default(url); });
}

// The page shows the consent page's address while the sign-in waits (to copy into a
// browser when none appeared) and learns when the wait is over, whoever started it.
std::string run_browser_sign_in(std::stop_token stop) {
    // The destructor runs on a normal return and on a throw alike, so a page that was shown an
    // address gets the closing null either way. If the flow ends before it has an address, told
    // stays false and no closing event is sent.
    struct WaitEnds {
        bool told = false;
        ~WaitEnds() {
            if (told) js_call("onSignInWaiting", nullptr);
        }
    } wait_ends;
    return core::auth::run_sign_in_flow(std::move(stop), [&wait_ends](const std::string& url) {
               // Set before the call, so the closing null still follows if handing over the
               // address throws.
               wait_ends.told = true;
               js_call("onSignInWaiting", url);
           })
        .not_remembered;
}

}  // namespace

void load_saved_credentials_at_startup() {
    ensure_browser_opener();
    try {
        core::auth::load_saved_credentials();
    } catch (...) {
        // Never stops start-up; the page asks get_auth_status later.
    }
}

// Goes from a held sign-in to a saved one and only then to the browser, so the call can last as
// long as the user takes. A failed sign-in comes back from authenticate as a record with success
// false, and a result without that key counts as false too.
bool ensure_auth() {
    if (core::auth::is_authenticated() || core::auth::load_saved_credentials()) return true;
    const Json result = call_operation("authenticate", Json::array());
    return result.is_object() && result.value("success", false);
}

namespace handlers {

Json get_auth_status(const Args&) {
    try {
        if (core::auth::is_authenticated() || core::auth::load_saved_credentials())
            return Json{{"connected", true}, {"email", core::auth::get_account_email()}};
    } catch (const std::exception& error) {
        app_logger::get_logger().warning(std::string("Auth check error: ") + error.what());
    }
    return Json{{"connected", false}};
}

Json sign_out(const Args&) {
    // Checked first, so a refusal leaves the sign-in untouched.
    if (transfer_engines().any_active())
        return Json{{"success", false}, {"error", "Stop the running transfers before signing out"}};
    try {
        core::auth::sign_out();
    } catch (const std::exception& error) {
        return Json{{"success", false}, {"error", error.what()}};
    }
    // Reached only when sign_out did not throw; after a failure the page gets the error record and
    // no status event.
    js_call("onAuthStatusChanged", Json{{"connected", false}});
    return Json{{"success", true}};
}

Json cancel_sign_in(const Args&) { return core::auth::cancel_sign_in(); }

Json authenticate(const Args& args) {
    ensure_browser_opener();
    auto& log = app_logger::get_logger("auth");
    try {
        std::string not_remembered;
        // The browser is used only when no saved sign-in loads. With a saved one the text stays
        // empty and the result carries no warning.
        if (!core::auth::load_saved_credentials()) not_remembered = run_browser_sign_in(args.stop());
        const std::string email = core::auth::get_account_email();
        js_call("onAuthStatusChanged", Json{{"connected", true}, {"email", email}});
        Json result{{"success", true}, {"email", email}};
        if (!not_remembered.empty()) result["warning"] = not_remembered;
        return result;
    } catch (const core::auth::SignInError& error) {
        // Logged as a warning without the exception itself; the catch-all below logs other
        // failures as errors and passes the exception along.
        log.warning(std::string("Sign-in did not complete: ") + error.what());
        return Json{{"success", false}, {"error", error.what()}};
    } catch (...) {
        const auto error = std::current_exception();
        const std::string message = app_logger::exception_message(error);
        log.log(app_logger::Level::Error,
                "Sign-in failed: " + app_logger::exception_kind(error) + ": " + message, error);
        return Json{{"success", false}, {"error", message}};
    }
}

}  // namespace handlers
}  // namespace carrowen::app
