// Hostile answers against the real loops: the update check and download of the update
// loop, and the dashboard client's log check and status report with its IP echo, all
// against the fake dashboard on 127.0.0.1. Each answer must end bounded (size, time,
// depth), be logged (the update check's network failures on standard output, as the
// check says), do no harm (nothing stored where it should not be, nothing older
// installed, nothing forged in the log) and leave the program working: the next cycle
// with a sound answer goes through.
//
// While a dripping server is asked, the clock runs 100 times faster, so a 10-second
// deadline passes in 0.1 s of real time; sound answers get real time, however busy the
// machine running the tests is.
#include <gtest/gtest.h>

#include <functional>

#include "app/bridge/page_events.h"
#include "app/shell/update_handover.h"
#include "app/shell/update_loop.h"
#include "base/clock.h"
#include "base/path_text.h"
#include "server_client/server_client.h"
#include "tests/app/app_test_support.h"
#include "tests/fakes/fake_dashboard.h"
#include "updater_logic/pending_update.h"
#include "updater_logic/update_staging.h"

namespace carrowen::app::test {
namespace {

namespace ul = updater_logic;
using fakes::DashboardMode;
using fakes::UpdateFileMode;

class HostileAnswersTest : public ShellTest {
protected:
    HostileAnswersTest() : window_(std::make_shared<RecordingWindow>()) {
        set_window(window_);
        dashboard_.start();
        auto ports = system_update_ports();
        ports.system = UpdateSystem::windows;  // a system that downloads what it is offered
        ports.close_program = [] {};
        set_update_ports(ports);
    }
    ~HostileAnswersTest() override {
        set_update_ports(std::nullopt);
        forget_refused_updates();
        set_window(nullptr);
    }

    UpdateLoopOptions options() const {
        return {"1.0.2", ul::UpdateEndpoints{dashboard_.server_url(), dashboard_.app_id()}};
    }
    server_client::Endpoints endpoints() const {
        return {dashboard_.server_url(), dashboard_.app_id(), dashboard_.ip_echo_url()};
    }
    fs::path data_folder() const { return path_from_text(core::APPDATA_DIR()); }
    std::size_t events(const std::string& name) const {
        std::size_t count = 0;
        for (const auto& script : window_->scripts) count += script.find("window." + name + " && ") == 0;
        return count;
    }
    // Every file under the data folder that is not one of the program's own records.
    std::vector<std::string> stored_files() const {
        std::vector<std::string> out;
        std::error_code error;
        for (fs::recursive_directory_iterator it(data_folder(), error), end; !error && it != end; it.increment(error)) {
            const auto name = it->path().filename().string();
            if (it->is_directory() || name == "pending_update.json" || name.starts_with("app.log")) continue;
            out.push_back(fs::relative(it->path(), data_folder()).generic_string());
        }
        return out;
    }
    // Runs `step` with the clock 100 times faster when the server drips.
    template <typename Step>
    static auto timed_for(DashboardMode mode, Step step) {
        struct Scale {
            explicit Scale(bool fast) { clock::set_time_scale(fast ? 100 : 1); }
            ~Scale() { clock::set_time_scale(1); }
        } scale(mode == DashboardMode::drip);
        return step();
    }
    // One update cycle; what it printed on standard output.
    std::string update_cycle(DashboardMode mode = DashboardMode::normal) {
        ::testing::internal::CaptureStdout();
        timed_for(mode, [this] {
            EXPECT_TRUE(check_for_updates_once(options())) << "the loop goes on";
            return 0;
        });
        return ::testing::internal::GetCapturedStdout();
    }
    // No line of the log was split or forged by what a server sent.
    void expect_no_forged_lines() const {
        for (const auto& line : log_.lines()) {
            EXPECT_EQ(line.message.find('\n'), std::string::npos) << line.message;
            EXPECT_EQ(line.message.find('\r'), std::string::npos) << line.message;
        }
    }

    std::shared_ptr<RecordingWindow> window_;
    fakes::FakeDashboard dashboard_;
};

TEST_F(HostileAnswersTest, UpdateChecksThatAnswerBadlyEndAndTheNextGoodOneIsTaken) {
    struct Case {
        const char* name;
        DashboardMode mode;
        const char* printed;  // part of the "Error checking for updates" line
    };
    const Case cases[] = {
        {"800 MB never announced", DashboardMode::huge, "more than the 8388608 bytes"},
        {"12 bytes every 2 s", DashboardMode::drip, "no whole answer within 10 s"},
        {"100,000 levels of JSON", DashboardMode::deep_json, "nests deeper than 64 levels"},
        {"an HTML page", DashboardMode::html, "not JSON"},
        {"half an object", DashboardMode::half_json, "not JSON"},
    };
    dashboard_.offer_update(fakes::update_offer("1.0.3", false, 10'000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dashboard_.set_mode(c.mode);
        const std::string printed = update_cycle(c.mode);
        EXPECT_NE(printed.find("Error checking for updates: "), std::string::npos) << printed;
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        EXPECT_FALSE(ul::load_pending_update());
        EXPECT_EQ(events("onOptionalUpdateAvailable"), 0u);
    }
    dashboard_.set_mode(DashboardMode::normal);
    update_cycle();
    EXPECT_EQ(events("onOptionalUpdateAvailable"), 1u) << "the program still takes a sound offer";
    expect_no_forged_lines();
}

TEST_F(HostileAnswersTest, HostileOffersAreRefusedOrMadeHarmless) {
    struct Case {
        const char* name;
        std::function<void(fakes::UpdateOffer&)> shape;
        UpdateFileMode file_mode;
        bool stored;                 // a staged download and an offer to the page follow
        const char* logged;          // part of a line of the update log ("" for none)
        const char* printed;         // part of what went to standard output ("" for none)
    };
    const Case cases[] = {
        {"a library name", [](auto& o) { o.file_name = "version.dll"; }, UpdateFileMode::normal, true, "", ""},
        {"a name climbing out", [](auto& o) { o.file_name = "..%2F..%2Fx"; }, UpdateFileMode::normal, true, "", ""},
        {"the program's own file", [](auto& o) { o.file_name = "token-key.dpapi"; }, UpdateFileMode::normal, true, "",
         ""},
        {"an older version, forced", [](auto& o) { o.version = "1.0.1"; o.forced = true; }, UpdateFileMode::normal,
         false, "Ignored an update offer of \"1.0.1\": not newer than 1.0.2", ""},
        {"a redirect chain within bounds", [](auto& o) { o.redirects = 5; }, UpdateFileMode::normal, true, "", ""},
        {"a redirect chain too long", [](auto& o) { o.redirects = 6; }, UpdateFileMode::normal, false,
         "Failed to download update", "Stopped after 5 redirects"},
        {"credentials in the address", [](auto& o) { o.url = "http://localhost:1@other-host/Carrowen-Setup.exe"; },
         UpdateFileMode::normal, false, "Error checking for updates: Refused the update address", ""},
        {"a file announced at 2 GiB", [](auto&) {}, UpdateFileMode::announced_huge, false, "Failed to download update",
         "announced an answer of 2147483648 bytes"},
        {"a version that forges log lines",
         [](auto& o) {
             o.version = "1.0.3\n2027-01-03 07:00:00.000 INFO    [main] Carrowen: forged";
             o.file_name = "Carrowen-1.0.3.exe";
         },
         UpdateFileMode::normal, true, "Optional update available: \"1.0.3\\n2027-01-03", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto offer = fakes::update_offer("1.0.3", false, 10'000);
        c.shape(offer);
        dashboard_.offer_update(offer);
        dashboard_.set_update_file_mode(c.file_mode);
        const auto files_before = dashboard_.received("/files/").size();
        const std::string printed = update_cycle();
        if (*c.printed) {
            EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        }
        if (*c.logged) {
            bool found = false;
            for (const auto& line : log_.lines()) found = found || line.message.find(c.logged) != std::string::npos;
            EXPECT_TRUE(found) << c.logged;
        }
        const auto record = ul::load_pending_update();
        EXPECT_EQ(record.has_value(), c.stored);
        if (record) {
            const auto file = *ul::pending_file(*record);
            EXPECT_EQ(file.filename(), "Carrowen-update.exe");
            EXPECT_TRUE(ul::is_staged(file));
        }
        for (const auto& file : stored_files()) {
            EXPECT_TRUE(file.starts_with("updates/") && file.ends_with("/Carrowen-update.exe")) << file;
        }
        if (std::string(c.name) == "an older version, forced") {
            EXPECT_EQ(dashboard_.received("/files/").size(), files_before) << "nothing fetched";
            EXPECT_EQ(events("onForcedUpdateCountdown"), 0u);
            // Offered again every cycle, logged once.
            const auto warnings = log_.messages("update", Level::Warning).size();
            update_cycle();
            EXPECT_EQ(log_.messages("update", Level::Warning).size(), warnings);
        }
        ul::clear_pending_update();
        ul::remove_old_downloads({});
    }
    expect_no_forged_lines();
}

TEST_F(HostileAnswersTest, DashboardAnswersThatAnswerBadlyEndAndTheClientGoesOn) {
    server_client::ServerClient client("1.0.2", "0123456789abcd", endpoints());
    const DashboardMode modes[] = {DashboardMode::huge, DashboardMode::drip, DashboardMode::deep_json,
                                   DashboardMode::html};
    dashboard_.request_log("req-1");
    for (const auto mode : modes) {
        SCOPED_TRACE(static_cast<int>(mode));
        dashboard_.set_mode(mode);
        EXPECT_FALSE(timed_for(mode, [&] { return client.check_log_requests(); }));
        EXPECT_EQ(log_.messages("", Level::Debug).back().rfind("Log check error: ", 0), 0u);
        EXPECT_TRUE(dashboard_.received("/api/logs/submit").empty());
        EXPECT_FALSE(client.get_block_status());

        // The IP echo answering so: the local address is reported and the status still goes.
        dashboard_.set_mode(DashboardMode::normal);
        dashboard_.set_ip_mode(mode);
        EXPECT_NE(timed_for(mode, [&] { return client.status_body("online")["ip_address"]; }), fakes::FAKE_ECHO_IP);
        // (A dripping echo holds a report for its whole 5 s; the body above showed its fallback.)
        if (mode != DashboardMode::drip) {
            EXPECT_TRUE(client.send_status());
        }
        dashboard_.set_ip_mode(DashboardMode::normal);
    }
    dashboard_.set_mode(DashboardMode::normal);
    EXPECT_EQ(client.status_body("online")["ip_address"], fakes::FAKE_ECHO_IP);
    // A log id made to break the log line is sent back unchanged and logged escaped.
    dashboard_.request_log("req-1\r\n2027-01-03 07:00:00.000 WARNING [main] Carrowen: forged", "sys\ntem");
    EXPECT_TRUE(client.check_log_requests());
    const auto submitted = dashboard_.received("/api/logs/submit");
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0].body["log_id"], "req-1\r\n2027-01-03 07:00:00.000 WARNING [main] Carrowen: forged");
    const auto infos = log_.messages("", Level::Info);
    EXPECT_NE(std::find(infos.begin(), infos.end(),
                        "Log requested: \"req-1\\r\\n2027-01-03 07:00:00.000 WARNING [main] Carrowen: forged\" "
                        "(type: \"sys\\ntem\")"),
              infos.end());
    expect_no_forged_lines();
}

}  // namespace
}  // namespace carrowen::app::test
