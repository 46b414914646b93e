/*
 * Runs the real client against a fake dashboard over HTTP and looks at what arrived there, what
 * the client's block state became and what was logged. After start(), one loop posts the status
 * and another asks for checks, whose answers can change the block state or ask for a log. Manual
 * time makes the 30-second cycles follow one another at once, so the tests wait for a number of
 * requests, log lines or callbacks and not for a duration. Most tests stop the client before they
 * compare, so that the recorded requests no longer grow.
 */
#include "server_client/server_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <set>

#include "app_logger/diagnostics_provider.h"
#include "app_logger/logger.h"
#include "app_logger/scrubbing.h"
#include "tests/server_client/dashboard_fixture.h"
#include "tests/support/log_capture.h"

namespace carrowen::server_client::test {
namespace {

using fakes::DashboardMode;
using nlohmann::json;

// A plain nlohmann json object iterates in alphabetical order, so expected lists compared with
// this must be sorted too; it shows which keys are there, not the order in which they were sent.
std::vector<std::string> keys_of(const json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

TEST_F(DashboardTest, StatusAndCheckCarryOnlyTheirFields) {
    auto client = make_client();
    client->start();
    ASSERT_TRUE(dashboard_.wait_for("/api/devices/status", 1, REAL_WAIT));
    // The two loops run independently, so a status that has arrived says nothing about the check;
    // each needs its own wait.
    ASSERT_TRUE(dashboard_.wait_for("/api/logs/check/", 1, REAL_WAIT));
    client->stop();

    const auto status = dashboard_.received("/api/devices/status").front();
    EXPECT_EQ(status.method, "POST");
    EXPECT_EQ(status.content_type, "application/json");
    // The body's keys (nlohmann's json sorts them; the order on the wire is the client's).
    std::vector<std::string> expected = {"app_id", "device_id", "ip_address", "mac_address", "status", "version"};
    if (client->device_name()) expected.push_back("device_name");
    // The optional name was added at the end; sorting moves it between "device_id" and
    // "ip_address", where keys_of lists it.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys_of(status.body), expected);
    EXPECT_EQ(status.body["app_id"], dashboard_.app_id());
    EXPECT_EQ(status.body["device_id"], "0123456789abcd");
    EXPECT_EQ(status.body["ip_address"], fakes::FAKE_ECHO_IP);
    EXPECT_EQ(status.body["status"], "online");
    EXPECT_EQ(status.body["version"], "1.0.2");
    // Six pairs of digits and five separators: 6 * 2 + 5 = 17.
    EXPECT_EQ(status.body["mac_address"].get<std::string>().size(), 17u);

    const auto check = dashboard_.received("/api/logs/check/").front();
    EXPECT_EQ(check.method, "GET");
    EXPECT_EQ(check.path, "/api/logs/check/" + dashboard_.app_id());
    // The query is the bare device id, with no "name=" before it.
    EXPECT_EQ(check.query, "0123456789abcd");
    EXPECT_TRUE(check.body.is_null());

    // Nothing else went to the dashboard.
    for (const auto& request : dashboard_.received())
        EXPECT_TRUE(request.path == "/api/devices/status" || request.path.rfind("/api/logs/check/", 0) == 0)
            << request.path;
}

TEST_F(DashboardTest, StatusBodyKeepsTheEndpointsKeyOrder) {
    const auto client = make_client();
    const auto body = client->status_body("online");
    // Taken from the body the client builds, before it is sent, and not through keys_of, whose
    // parsed copy would have lost the order.
    std::vector<std::string> order;
    for (const auto& [key, value] : body.items()) order.push_back(key);
    std::vector<std::string> expected = {"app_id", "device_id", "ip_address", "mac_address", "version", "status"};
    if (client->device_name()) expected.push_back("device_name");
    EXPECT_EQ(order, expected);
}

// The DEBUG lines of failed cycles, counted as they come, until each reaches `count`.
bool wait_for_failed_cycles(testing::RecordingHandler& capture, std::size_t count) {
    for (;;) {
        const auto lines = capture.lines();
        std::size_t status = 0, check = 0;
        for (const auto& line : lines) {
            // rfind with position 0 can match only at the start, so this is a prefix test.
            if (line.message.rfind("Status send error: ", 0) == 0) ++status;
            if (line.message.rfind("Log check error: ", 0) == 0) ++check;
        }
        if (status >= count && check >= count) return true;
        // Asks for one line more than the snapshot held, so any new line, also one that came since
        // the snapshot, leads to a fresh count. Other log lines only cost another round. False
        // means that no further line came in time.
        if (!capture.wait_for(lines.size() + 1)) return false;
    }
}

// Whatever the dashboard does, both loops keep their 30-second cycles, the device is not
// blocked by a broken answer, and stop() ends them at once.
TEST_F(DashboardTest, BadDashboardsLeaveTheLoopsRunningAndStopPrompt) {
    struct Case {
        const char* name;
        std::optional<DashboardMode> mode;  // none: the dashboard is down (refuses connections)
    };
    const Case cases[] = {
        {"refusing", std::nullopt},
        {"500", DashboardMode::error_500},
        {"html", DashboardMode::html},
        {"half json", DashboardMode::half_json},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dashboard for each case, apart from the fixture's, so the request counts start at
        // zero and no mode carries over.
        fakes::FakeDashboard dashboard;
        dashboard.set_blocked(true);  // a broken answer must never be read as this
        if (c.mode) {
            dashboard.set_mode(*c.mode);
            dashboard.start();
        }
        // In the "refusing" case the fake is never started, and the client gets a loopback address
        // where no server is expected to listen.
        const auto url = c.mode ? dashboard.server_url() : std::string("http://127.0.0.1:9/api");
        ServerClient client("1.0.2", "0123456789abcd", Endpoints{url, dashboard.app_id(), ""});
        int callbacks = 0;
        client.set_block_callback([&callbacks](bool) { ++callbacks; });
        // Must be in place before start(), or the lines of the first failed cycles could be
        // missed.
        testing::ScopedCapture capture;
        client.start();
        if (c.mode) {
            // A third request on a path shows that its loop survived the bad answers to the first
            // two.
            ASSERT_TRUE(dashboard.wait_for("/api/devices/status", 3, REAL_WAIT));
            ASSERT_TRUE(dashboard.wait_for("/api/logs/check/", 3, REAL_WAIT));
        } else {
            // With no dashboard to count requests, the client's own log lines are the only sign
            // that cycles ran.
            ASSERT_TRUE(wait_for_failed_cycles(*capture, 3));
        }
        client.stop();
        const auto seen = dashboard.received().size();
        EXPECT_FALSE(client.get_block_status());
        EXPECT_EQ(callbacks, 0);
        // Two full cycles pass on the manual clock, enough for a loop that was still alive to send
        // again.
        let_time_pass(2 * CYCLE_SECONDS);
        EXPECT_EQ(dashboard.received().size(), seen) << "a stopped client sends nothing more";
    }
}

TEST_F(DashboardTest, ASilentDashboardTimesOutPerCycleAndDoesNotHoldUpStop) {
    dashboard_.set_mode(DashboardMode::silent);
    auto client = make_client();
    client->start();
    // The first check hangs until its 5-second time-out, then the next cycle asks again.
    ASSERT_TRUE(dashboard_.wait_for("/api/logs/check/", 2, REAL_WAIT));
    // A request hanging right now is cancelled by stop, which then returns.
    ASSERT_TRUE(dashboard_.wait_for("/api/logs/check/", 3, REAL_WAIT));
    // The third check has arrived and gets no answer, so stop() is called while a request may
    // still be open.
    client->stop();
    EXPECT_FALSE(client->running());
    const auto seen = dashboard_.received().size();
    // Answers work again from here, so silence afterwards comes from the stopped client and not
    // from the dashboard's mode.
    dashboard_.set_mode(DashboardMode::normal);
    let_time_pass(2 * CYCLE_SECONDS);
    EXPECT_EQ(dashboard_.received().size(), seen) << "a stopped client sends nothing more";
}

TEST_F(DashboardTest, ASlowDashboardIsWaitedFor) {
    dashboard_.set_mode(DashboardMode::slow);
    dashboard_.set_slow_seconds(0.5);
    // Set before start(), so the very first answer already says blocked.
    dashboard_.set_blocked(true);
    auto client = make_client();
    // Atomic because the callback runs on the client's side while the test has its own thread.
    std::atomic<int> blocks{0};
    client->set_block_callback([&blocks](bool blocked) { blocks += blocked ? 1 : 0; });
    client->start();
    // The check loop sends its second request only after it has dealt with the first answer, so by
    // now the blocked state has been read.
    ASSERT_TRUE(dashboard_.wait_for("/api/logs/check/", 2, REAL_WAIT));
    client->stop();
    EXPECT_TRUE(client->get_block_status());
    // Up to two answers said blocked, but only the change from not blocked counts.
    EXPECT_EQ(blocks, 1);
}

// Records the block callback's calls; a test waits for them on the real clock.
struct BlockEvents {
    // Guards `states`, which the callback fills while the test reads it.
    std::mutex lock;
    std::condition_variable_any changed;
    std::vector<bool> states;

    void add(bool blocked) {
        {
            std::lock_guard guard(lock);
            states.push_back(blocked);
        }
        // Notified after the guard is released, so a woken waiter does not run straight into a
        // held lock.
        changed.notify_all();
    }
    bool wait_for(std::size_t count) {
        std::unique_lock guard(lock);
        // The condition looks at the total so far, so an event that came before the wait began
        // still satisfies it.
        return clock::wait_real(changed, guard, REAL_WAIT, {}, [&] { return states.size() >= count; });
    }
    // Returns a copy made under the lock, so the caller can compare it while more events come in.
    std::vector<bool> all() {
        std::lock_guard guard(lock);
        return states;
    }
};

TEST_F(DashboardTest, BlockAndUnblockReachTheCallbackOncePerChange) {
    auto client = make_client();
    BlockEvents events;
    client->set_block_callback([&events](bool blocked) { events.add(blocked); });
    client->start();
    ASSERT_TRUE(dashboard_.wait_for("/api/logs/check/", 2, REAL_WAIT));
    EXPECT_TRUE(events.all().empty()) << "not blocked at start, and an unchanged state is not news";

    dashboard_.set_blocked(true);
    ASSERT_TRUE(events.wait_for(1));
    // Read right after the callback was seen, so the client must have stored the new state before
    // it calls out.
    EXPECT_TRUE(client->get_block_status());
    // Counted only once the block is known. One of the next three checks may still be unanswered
    // when the wait ends, but the earlier ones have then repeated the blocked answer.
    const auto checks = dashboard_.received("/api/logs/check/").size();
    ASSERT_TRUE(dashboard_.wait_for("/api/logs/check/", checks + 3, REAL_WAIT));
    EXPECT_EQ(events.all(), std::vector<bool>{true}) << "repeated answers raise nothing";

    dashboard_.set_blocked(false);
    ASSERT_TRUE(events.wait_for(2));
    EXPECT_FALSE(client->get_block_status());
    client->stop();
    EXPECT_EQ(events.all(), (std::vector<bool>{true, false}));
}

TEST_F(DashboardTest, ALogRequestIsAnsweredWithinOneCycle) {
    app_logger::set_diagnostics_provider([] { return std::string("SNAPSHOT LINE"); });
    auto client = make_client();
    client->start();
    ASSERT_TRUE(dashboard_.wait_for("/api/logs/check/", 1, REAL_WAIT));
    // Marks where the list of requests stood before the log was asked for; the count below starts
    // at this index.
    const auto before = dashboard_.received().size();
    dashboard_.request_log(42);  // a number stays a number; no type means "system"
    ASSERT_TRUE(dashboard_.wait_for("/api/logs/submit", 1, REAL_WAIT));
    client->stop();
    // The provider is set for the whole logger, not for this client, so it is taken out before
    // other tests build a log.
    app_logger::set_diagnostics_provider({});

    // The first check after the request carries it (or the one under way already did),
    // and the log follows that check at once.
    const auto all = dashboard_.received();
    // Counts the checks between the mark and the first submission. If check, status, check, submit
    // arrived and `before` is 2, the loop sees one check; if the check under way at the mark
    // already carried the request, it sees none.
    std::size_t checks_between = 0;
    for (std::size_t i = before; i < all.size() && all[i].path != "/api/logs/submit"; ++i)
        if (all[i].path.rfind("/api/logs/check/", 0) == 0) ++checks_between;
    EXPECT_LE(checks_between, 1u);
    const auto submit = dashboard_.received("/api/logs/submit").front();
    EXPECT_EQ(submit.content_type, "application/json");
    EXPECT_EQ(keys_of(submit.body), (std::vector<std::string>{"app_id", "content", "device_id", "log_id", "type"}));
    // Compared as JSON, so the text "42" would not pass.
    EXPECT_EQ(submit.body["log_id"], json(42));
    EXPECT_EQ(submit.body["type"], "system");
    EXPECT_EQ(submit.body["app_id"], dashboard_.app_id());
    EXPECT_EQ(submit.body["device_id"], "0123456789abcd");
    const std::string content = submit.body["content"];
    // The diagnostics text must open the content, with a blank line between it and the log files.
    EXPECT_EQ(content.rfind("SNAPSHOT LINE\n\n", 0), 0u);
    EXPECT_NE(content.find("===== current log file (app.log) ====="), std::string::npos);
    EXPECT_EQ(dashboard_.received("/api/logs/submit").size(), 1u) << "one request, one submission";
}

TEST_F(DashboardTest, TheSubmittedLogHoldsNoGoogleDataOrSecrets) {
    // Planted the way the program does it: names registered with `sensitive`, then written
    // freely into messages; secrets written as they would appear in responses and URLs.
    const std::vector<std::string> planted = {
        "Quarterly Budget 2026.xlsx",
        "/home/pat/Secret Plans/Quarterly Budget 2026.xlsx",
        "1AbCdEfGhIjKlMnOpQrStUvWxYz0123456",
        "https://drive.google.com/drive/folders/1ZyXwVuTsRqPoNmLkJiHgFeDcBa9876543",
        "pat.example@gmail.com",
        "a0AfH6SMBxSecretAccessToken123",
        "0gSecretRefreshTokenValue_abcdefgh",
        "SuperSecretClientValue123",
        "ADPycdvSecretUploadSession123",
    };
    // Only the first five values are registered. The last four are tokens, a client secret and an
    // upload id, which must be recognised by the form or the text around them.
    app_logger::sensitive({planted[0], planted[1], planted[2], planted[3], planted[4]});
    auto& log = app_logger::get_logger("upload");
    log.info("[U-1] Uploading " + planted[1] + " as " + planted[0] + " into " + planted[2]);
    log.info("Destination " + planted[3] + " for " + planted[4]);
    // The prefixes "ya29." and "1//" stand in the message and not in the planted values, so the
    // search below is for the secret part alone and fails even if just the prefix was removed.
    log.debug("Token answer {\"access_token\": \"ya29." + planted[5] + "\", \"refresh_token\": \"1//" + planted[6] +
              "\"}");
    log.debug("client_secret=GOCSPX-" + planted[7]);
    log.info("Session https://www.googleapis.com/upload/drive/v3/files?uploadType=resumable&upload_id=" +
             planted[8]);
    // The snapshot names the data folder and the account too.
    app_logger::set_diagnostics_provider(
        [&planted] { return "Config dir: " + planted[1] + "\nGoogle account: " + planted[4]; });

    auto client = make_client();
    client->start();
    dashboard_.request_log("req-7", std::string("full"));
    ASSERT_TRUE(dashboard_.wait_for("/api/logs/submit", 1, REAL_WAIT));
    client->stop();
    // The provider holds a reference to `planted`, so it must be gone before this test returns.
    app_logger::set_diagnostics_provider({});

    const auto submit = dashboard_.received("/api/logs/submit").front();
    EXPECT_EQ(submit.body["log_id"], "req-7");
    EXPECT_EQ(submit.body["type"], "full");
    const std::string content = submit.body["content"];
    // Without this, an empty or wrong log would pass all the searches that follow.
    EXPECT_NE(content.find("[U-1] Uploading"), std::string::npos) << "the planted lines are in the log";
    for (const auto& value : planted) EXPECT_EQ(content.find(value), std::string::npos) << value;
    // Fragments are searched as well, since a path or name scrubbed only in part would no longer
    // match the whole planted value.
    EXPECT_EQ(content.find("Quarterly"), std::string::npos);
    EXPECT_EQ(content.find("Secret Plans"), std::string::npos);
}

TEST_F(DashboardTest, OddCheckAnswersAreReadSafely) {
    auto client = make_client();
    // A check answered 404 (unknown app id) changes nothing.
    ServerClient stranger("1.0.2", "0123456789abcd", Endpoints{dashboard_.server_url(), "not-this-app", ""});
    // Called directly with no loop running, so each call is one check whose result can be read:
    // false for the unknown app id, true for the known one.
    EXPECT_FALSE(stranger.check_log_requests());
    EXPECT_TRUE(client->check_log_requests());
    EXPECT_FALSE(client->get_block_status());
}

}  // namespace
}  // namespace carrowen::server_client::test
