// What the fake dashboard shows of the devices: the sandbox's page and command read it, so
// a wrong merge would show a newcomer a device that did not report or hide one that did.

#include "tests/fakes/fake_dashboard.h"

#include <gtest/gtest.h>

#include "core/http/http_client.h"

namespace carrowen::fakes {
namespace {

using core::http::HttpResponse;
using core::http::HttpSession;
using core::http::Request;

// GoogleTest builds a new fixture for each test, so rows, logs, the block flag and an offered
// update cannot carry over from one test to the next.
class FakeDashboardTest : public ::testing::Test {
protected:
    void SetUp() override { dashboard_.start(); }

    HttpResponse post(const std::string& path, const std::string& body) {
        Request request;
        request.method = "POST";
        request.url = dashboard_.server_url() + path;
        request.headers = {{"Content-Type", "application/json"}};
        request.body = body;
        return session_.perform(request);
    }

    HttpResponse get(const std::string& url) {
        Request request;
        request.url = url;
        return session_.perform(request);
    }

    // The last three characters of the echo address are cut off and "/control" put in their place.
    // This holds only while the part to be replaced is exactly three characters long, slash
    // included.
    std::string control() const { return dashboard_.ip_echo_url().substr(0, dashboard_.ip_echo_url().size() - 3) + "/control"; }

    // Only the device and the version vary, so a difference between two rows can come from nothing
    // else.
    static std::string status(const std::string& device, const std::string& version) {
        return nlohmann::json{{"app_id", FAKE_DASHBOARD_APP_ID}, {"device_id", device}, {"ip_address", "203.0.113.7"},
                              {"mac_address", "3C:22:FB:12:34:56"}, {"version", version}, {"status", "online"}}
            .dump();
    }

    FakeDashboard dashboard_;
    HttpSession session_;
};

TEST_F(FakeDashboardTest, OneRowPerDeviceFromItsLatestReportAndEverySubmittedLog) {
    ASSERT_EQ(post("/devices/status", status("aaaaaaaaaaaa4a", "1.0.1")).status, 200);
    ASSERT_EQ(post("/devices/status", status("bbbbbbbbbbbb4b", "1.0.2")).status, 200);
    ASSERT_EQ(post("/devices/status", status("aaaaaaaaaaaa4a", "1.0.2")).status, 200);
    // Bodies that are not a JSON object name no device.
    ASSERT_EQ(post("/devices/status", "{\"device_id\": \"half").status, 200);
    // This one parses but is an array, while the body before it breaks off inside a string. Both
    // are answered 200, and the count of two devices below proves that neither added a row.
    ASSERT_EQ(post("/devices/status", "[1, 2]").status, 200);
    ASSERT_EQ(post("/logs/submit", nlohmann::json{{"app_id", FAKE_DASHBOARD_APP_ID}, {"device_id", "bbbbbbbbbbbb4b"},
                                                  {"log_id", 7}, {"content", "the log"}, {"type", "system"}}
                                       .dump())
                  .status,
              200);
    // Set after the posts, so blocking can have no part in their answers.
    dashboard_.set_blocked(true);

    const auto over = dashboard_.overview();
    EXPECT_EQ(over["blocked"], true);
    // This has to stop the test on a mismatch: [] on a const json does not check its range, so the
    // lines below may only index rows known to exist.
    ASSERT_EQ(over["devices"].size(), 2u) << over.dump();
    EXPECT_EQ(over["devices"][0]["device_id"], "aaaaaaaaaaaa4a");
    EXPECT_EQ(over["devices"][0]["version"], "1.0.2");
    // Device a reported 1.0.1 and then 1.0.2, so its row shows the later version and counts 2
    // reports; device b reported once.
    EXPECT_EQ(over["devices"][0]["reports"], 2);
    EXPECT_EQ(over["devices"][1]["reports"], 1);
    ASSERT_EQ(over["logs"].size(), 1u);
    // The whole object is compared, so the submitted app_id must not turn up in the log entry.
    EXPECT_EQ(over["logs"][0], (nlohmann::json{{"device_id", "bbbbbbbbbbbb4b"}, {"log_id", 7}, {"type", "system"},
                                               {"content", "the log"}}));

    const auto served = get(control() + "/devices");
    ASSERT_EQ(served.status, 200);
    // Compared as parsed values, so spacing and key order in the served text do not matter.
    EXPECT_EQ(nlohmann::json::parse(served.body), over);
    const auto page = get(control());
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("/control/devices"), std::string::npos);
}

TEST_F(FakeDashboardTest, TheUpdateControlsOfferWithdrawAndBreakTheFile) {
    const auto post_control = [this](const std::string& path) {
        Request request;
        request.method = "POST";
        request.url = control() + path;
        request.body = "";
        return session_.perform(request).status;
    };
    // Asks as an installed 1.0.2, which makes the 1.0.3 offered below an update.
    const auto check = [this](const std::string& platform) {
        return nlohmann::json::parse(
            get(dashboard_.server_url() + "/updates/" + FAKE_DASHBOARD_APP_ID + "?current_version=1.0.2&platform=" + platform).body);
    };
    EXPECT_EQ(check("mac")["update_available"], false);
    EXPECT_EQ(post_control("/offer-update?version=1.0.3&forced=1"), 200);
    const auto mac = check("mac");
    EXPECT_EQ(mac["version"], "1.0.3");
    EXPECT_EQ(mac["is_forced"], true);
    // One offer serves both platforms: a zip for mac, a setup exe for windows. The closing "?" in
    // the searched text also requires a query after the file name.
    EXPECT_NE(mac["url"].get<std::string>().find("/files/Carrowen-1.0.3.zip?"), std::string::npos);
    EXPECT_NE(check("windows")["url"].get<std::string>().find("/files/Carrowen-Setup-1.0.3.exe?"), std::string::npos);

    const auto file = get(mac["url"].get<std::string>());
    EXPECT_EQ(file.status, 200);
    // The content follows from the name and the size, here 262144 bytes, so the test can compute
    // it again instead of storing a copy.
    EXPECT_EQ(file.body, FakeDashboard::update_file_content("Carrowen-1.0.3.zip", 256 * 1024));
    // The offer stays as it was; only the download behind the same address changes to 404. A mode
    // name the fake does not know gets 400.
    EXPECT_EQ(post_control("/update-file-mode?name=missing"), 200);
    EXPECT_EQ(get(mac["url"].get<std::string>()).status, 404);
    EXPECT_EQ(post_control("/update-file-mode?name=sideways"), 400);

    EXPECT_EQ(post_control("/withdraw-update"), 200);
    EXPECT_EQ(check("mac")["update_available"], false);
}

}  // namespace
}  // namespace carrowen::fakes
