/*
 * Connects the sign-in code to local fakes and takes it apart again. The constructor starts the
 * fakes, writes configuration files that point to them and makes their folder the resource folder.
 * The browser opener stores the authorization URL and, in the full variant, walks through consent
 * and redirect on a thread of its own. The opener, that thread and the test share visit_ under
 * browser_lock_. LogLines filters the captured records by level and exact logger name.
 */
#include "tests/core/auth/auth_fixture.h"

#include "app_config/app_config.h"
#include "base/clock.h"
#include "base/named_thread.h"
#include "core/auth/client_config.h"
#include "core/auth/token_protection.h"
#include "core/data_folder.h"
#include "core/http/http_client.h"

namespace carrowen::core::auth::test {

std::vector<std::string> LogLines::messages(Level level, const std::string& area) const {
    std::vector<std::string> out;
    // An empty area selects the root logger alone. Names are compared whole, so loggers below an
    // area are not included.
    const std::string name = std::string(app_logger::ROOT_NAME) + (area.empty() ? "" : "." + area);
    for (const auto& r : capture_->lines())
        if (r.level == level && r.logger == name) out.push_back(r.message);
    return out;
}

// rfind with position 0 can only match at the beginning, which makes it a starts-with test. Only
// the default area "auth" is searched.
size_t LogLines::count_starting(Level level, const std::string& start) const {
    size_t n = 0;
    for (const auto& m : messages(level))
        if (m.rfind(start, 0) == 0) ++n;
    return n;
}

void LogLines::clear() { capture_->clear(); }

std::vector<std::string> LogLines::all_raw() const {
    std::vector<std::string> out;
    for (const auto& r : capture_->lines()) out.push_back(r.message);
    return out;
}

AuthFixture::AuthFixture() {
    reset_appdata_dir_for_tests();
    set_creds(nullptr);
    set_secret_store(store_);
    // Both fakes must be running before the files below are written, as the settings contain the
    // address of the fake Drive.
    oauth_.start();
    drive_.start();
    drive_.set_user("Ann Example", std::string("ann.example@example.com"));
    carrowen::testing::write_file(resources_.path() / "oauth_client.json", oauth_.client_config().dump());
    carrowen::testing::write_file(resources_.path() / "build_settings.json",
                                  nlohmann::json{{"google_api_root", drive_.base_url()},
                                                 {"website", "https://www.carrowen.example/home"}}
                                      .dump());
    app_config::load_build_settings(resources_.path());
    set_resource_folder(resources_.path());
}

AuthFixture::~AuthFixture() {
    // Joins the browser threads first, since they write to visit_ and talk to the fakes.
    browsers_.clear();
    set_browser_opener({});
    set_creds(nullptr);
    set_secret_store(nullptr);
    set_resource_folder({});
    clock::set_time_scale(1.0);
    // Kept connections would make the fakes wait for them at stop.
    http::thread_session("oauth").reset_connections();
    http::thread_session("drive").reset_connections();
    // Drive goes first because it was built with a pointer to oauth_.
    drive_.stop();
    oauth_.stop();
    reset_appdata_dir_for_tests();
}

void AuthFixture::use_browser(bool stray_first) {
    set_browser_opener([this, stray_first](const std::string& url) {
        {
            // Released before redirect_port(), which takes the same non-recursive mutex and reads
            // the URL stored here.
            std::lock_guard guard(browser_lock_);
            visit_.url = url;
        }
        const int port = redirect_port();
        // url and port are copied, as the opener returns while the thread is still working.
        browsers_.push_back(start_named_thread("browser", [this, url, port, stray_first](std::stop_token) {
            http::HttpSession session;
            std::vector<long> statuses;
            if (stray_first) {
                http::Request icon;
                icon.url = "http://127.0.0.1:" + std::to_string(port) + "/favicon.ico";
                const auto answer = session.perform(icon);
                statuses.push_back(answer.status);
                EXPECT_TRUE(answer.body.empty());
            }
            http::Request consent;
            consent.url = url;
            // The redirect is not followed by the session: its status is recorded and the Location
            // header is requested by hand below.
            const auto redirect = session.perform(consent);
            statuses.push_back(redirect.status);
            std::string location = redirect.header("Location").value_or("");
            // The browser resolves localhost to the loopback interface.
            if (const auto at = location.find("//localhost:"); at != std::string::npos)
                location.replace(at, 11, "//127.0.0.1");
            http::Request back;
            back.url = location;
            const auto page = session.perform(back);
            statuses.push_back(page.status);
            // Taken only to publish the results, not during the requests, so redirect_port() can
            // be called meanwhile.
            std::lock_guard guard(browser_lock_);
            visit_.statuses = statuses;
            visit_.final_body = page.body;
        }));
    });
}

void AuthFixture::use_silent_browser() {
    set_browser_opener([this](const std::string& url) {
        std::lock_guard guard(browser_lock_);
        // Keeps redirect_port() usable although no request follows.
        visit_.url = url;
    });
}

// The threads are joined before the lock is taken: they need it to store their results, so the
// other order would deadlock.
BrowserVisit AuthFixture::visit() {
    browsers_.clear();  // the browser has finished reading its page
    std::lock_guard guard(browser_lock_);
    return visit_;
}

int AuthFixture::redirect_port() const {
    std::string url;
    {
        std::lock_guard guard(browser_lock_);
        url = visit_.url;
    }
    for (const auto& [name, value] : http::parse_query(url.substr(url.find('?') + 1)))
        if (name == "redirect_uri") return std::stoi(value.substr(value.rfind(':') + 1));
    return 0;
}

nlohmann::ordered_json AuthFixture::saved_record(const std::vector<std::string>& scopes, double expires_in_seconds) {
    // The tokens are issued by the fake, so it knows them later. Nothing is saved or signed in
    // here.
    const auto issued = oauth_.issue_tokens(scopes);
    CredentialData data;
    data.token = issued.access_token;
    data.refresh_token = issued.refresh_token;
    data.token_uri = oauth_.token_uri();
    data.client_id = oauth_.client_id();
    data.client_secret = oauth_.client_secret();
    data.scopes = scopes;
    // Counted on the program's clock, so manual time can make it run out; a negative number gives
    // a token that has already expired.
    data.expiry = clock::now() + expires_in_seconds;
    return Credential(data).to_authorized_user_json();
}

}  // namespace carrowen::core::auth::test
