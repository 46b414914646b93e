/*
 * Checks the text report that snapshot() builds about the running program. The fixture gives its
 * tests a temporary home; a test then plants state through set_sources(), update_config() or
 * auth::set_creds(), calls snapshot(), splits the result with lines_of() and picks lines by
 * position or with line_starting(). Sources and credentials belong to the process, not to the
 * fixture object, so they must be put back before the next test. The final test needs no home and
 * calls the formatting functions directly.
 */
#include "diagnostics/diagnostics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <stdexcept>

#include "app_logger/scrubbing.h"
#include "base/clock.h"
#include "core/auth/auth_state.h"
#include "core/data_folder.h"
#include "core/stores/config_store.h"
#include "diagnostics/snapshot_text.h"
#include "tests/fakes/loopback_server.h"
#include "tests/support/temp_home.h"

namespace carrowen::diagnostics {
namespace {

// getline drops the line ends, and a final newline yields no extra empty element. A trailing
// newline is therefore invisible in the result and has to be checked on the text itself.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The line that starts with `prefix`, or "" when none does.
std::string line_starting(const std::vector<std::string>& lines, const std::string& prefix) {
    // rfind with position 0 can match at the start of the line and nowhere else, so "Upload: "
    // does not find "Last upload sources: ". The first match wins.
    for (const auto& line : lines)
        if (line.rfind(prefix, 0) == 0) return line;
    return {};
}

class SnapshotTest : public ::testing::Test {
protected:
    // home_ is constructed before this body runs and destroyed after the destructor's body, so
    // both resets happen while the temporary home is in place.
    SnapshotTest() { core::reset_appdata_dir_for_tests(); }
    ~SnapshotTest() override {
        // Sources left over from one test would replace the "unavailable" fallback that the fresh
        // installation expects.
        set_sources({});
        core::reset_appdata_dir_for_tests();
    }
    testing::ScopedHome home_;
};

TEST_F(SnapshotTest, AFreshSignedOutInstallation) {
    const std::string text = snapshot("startup");
    // Fatal, because back() and front() below need a text that is not empty.
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    const auto lines = lines_of(text);
    EXPECT_EQ(lines.front().rfind("===== Carrowen diagnostics (startup) ", 0), 0u) << lines.front();
    EXPECT_EQ(lines.back(), std::string(60, '='));
    // The first lines are checked by index, which fixes their order; the later ones are found by
    // prefix and may move.
    EXPECT_EQ(lines[1], "App: Carrowen 1.0.2 | frozen=False | dashboard=not registered");
    EXPECT_EQ(lines[2].rfind("Uptime: ", 0), 0u);
    EXPECT_EQ(lines[3].rfind("OS: ", 0), 0u);
    EXPECT_EQ(lines[5].rfind("Libraries: ", 0), 0u);
    EXPECT_NE(lines[5].find("libcurl "), std::string::npos);
    EXPECT_EQ(lines[6].rfind("Memory: system ", 0), 0u) << lines[6];
    EXPECT_EQ(line_starting(lines, "Config dir: "), "Config dir: " + core::APPDATA_DIR());
    EXPECT_EQ(line_starting(lines, "Google account: "), "Google account: not signed in");
    EXPECT_EQ(line_starting(lines, "Last download destination: "), "Last download destination: -");
    EXPECT_EQ(line_starting(lines, "Last upload destination: "), "Last upload destination: -");
    EXPECT_EQ(line_starting(lines, "Last upload sources: "), "Last upload sources: -");
    const std::string disk = line_starting(lines, "Disk: ");
    EXPECT_EQ(disk.rfind("Disk: " + core::APPDATA_DIR() + ": ", 0), 0u) << disk;
    // " | " separates one disk probe from the next, so its absence means a single probe: a
    // destination that is not set adds none.
    EXPECT_EQ(disk.find(" | "), std::string::npos) << "the data folder's probe only";
    EXPECT_NE(line_starting(lines, "Settings.download: ").find("keepFolderStructure=True"), std::string::npos);
    // Without the engines' descriptions the two lines show their fallback.
    EXPECT_EQ(line_starting(lines, "Upload: ").rfind("Upload: unavailable (", 0), 0u);
    EXPECT_EQ(line_starting(lines, "Download: ").rfind("Download: unavailable (", 0), 0u);
}

TEST_F(SnapshotTest, EnginesAndConfigurationAreDescribed) {
    Sources sources;
    sources.upload_state = [] { return std::string("idle"); };
    // A source that throws must not spoil the report: its line shows the bare type name,
    // "runtime_error", without the message. The return type is spelled out because a body that
    // just throws would deduce void.
    sources.download_state = []() -> std::string { throw std::runtime_error("engine gone"); };
    // The empty version must come out as "?", and these entries stand ahead of libcurl in the
    // line.
    sources.window_libraries = [] { return Libraries{{"Qt", "6.4.2"}, {"Qt WebEngine", ""}}; };
    sources.frozen = true;
    set_sources(sources);
    core::update_config({{"downloadDestination", "/nowhere-at-all/unplugged drive/films"},
                         {"uploadDestination", "https://drive.google.com/drive/folders/abc"},
                         {"uploadSources", {"/a/one", "/b/two"}}});

    // Without an argument the heading carries the label "snapshot".
    const auto lines = lines_of(snapshot());
    EXPECT_EQ(lines.front().rfind("===== Carrowen diagnostics (snapshot) ", 0), 0u);
    EXPECT_EQ(lines[1], "App: Carrowen 1.0.2 | frozen=True | dashboard=not registered");
    EXPECT_EQ(line_starting(lines, "Upload: "), "Upload: idle");
    EXPECT_EQ(line_starting(lines, "Download: "), "Download: unavailable (runtime_error)");
    EXPECT_EQ(lines[5].rfind("Libraries: Qt 6.4.2, Qt WebEngine ?, libcurl ", 0), 0u) << lines[5];
    EXPECT_EQ(line_starting(lines, "Last download destination: "),
              "Last download destination: /nowhere-at-all/unplugged drive/films");
    EXPECT_EQ(line_starting(lines, "Last upload sources: "), "Last upload sources: ['/a/one', '/b/two']");
    // The unplugged destination is measured at the nearest folder that exists ("/").
    const std::string disk = line_starting(lines, "Disk: ");
    EXPECT_EQ(disk.rfind("Disk: /nowhere-at-all/unplugged drive/films: ", 0), 0u) << disk;
    EXPECT_NE(disk.find(" GB free of "), std::string::npos);
    // The data folder's probe follows that of the destination.
    EXPECT_NE(disk.find(" | " + core::APPDATA_DIR() + ": "), std::string::npos) << disk;
}

// Places outside /home, /Users and /Volumes are not recognised as paths by their look,
// so the snapshot itself must make them known before its text is scrubbed.
TEST_F(SnapshotTest, ScrubbedItHoldsNoneOfItsPlaces) {
    const std::vector<std::string> places = {"/mnt/backup disk/Zebra exports", "/srv/okapi-share/incoming",
                                             "/opt/narwhal/inbox"};
    core::update_config({{"downloadDestination", places[0]},
                         {"uploadDestination", "1QuetzalFolderIdAbcdefghij"},
                         {"uploadSources", {places[1], places[2]}}});
    const std::string raw = snapshot();
    // Without this check the test could pass for the wrong reason: a place missing from the raw
    // text is missing from the scrubbed text too.
    ASSERT_NE(raw.find(places[0]), std::string::npos) << "the raw snapshot names the places";
    const std::string scrubbed = app_logger::scrub(raw);
    // The short fragments catch a half-replaced path. If scrubbing stopped at the space in
    // "/mnt/backup disk/Zebra exports", the whole path would be gone but "Zebra" would still be
    // found.
    for (const auto& secret : {places[0], places[1], places[2], core::APPDATA_DIR(), std::string("Zebra"),
                               std::string("okapi"), std::string("narwhal"), std::string("Quetzal")})
        EXPECT_EQ(scrubbed.find(secret), std::string::npos) << secret << " in\n" << scrubbed;
    // A place is replaced by a "path#" mark, not dropped, so the line keeps its meaning.
    EXPECT_NE(scrubbed.find("Last download destination: path#"), std::string::npos) << scrubbed;
}

TEST_F(SnapshotTest, ASignedInAccountBeforeItsAddressIsKnown) {
    core::auth::CredentialData data;
    data.token = "ya29.a0SnapshotTokenValue";
    data.expiry = clock::now() + 3600;
    core::auth::set_creds(std::make_shared<core::auth::Credential>(data));
    const auto line = line_starting(lines_of(snapshot()), "Google account: ");
    // The same token without an expiry must be reported as not valid, with "unknown" in place of
    // the time.
    data.expiry.reset();
    core::auth::set_creds(std::make_shared<core::auth::Credential>(data));
    const auto unknown_expiry = line_starting(lines_of(snapshot()), "Google account: ");
    // The fixture does not sign out, so the test does, after both lines have been captured.
    core::auth::set_creds(nullptr);

    EXPECT_EQ(line.rfind("Google account: (email not looked up yet) | token valid=True expiry=", 0), 0u) << line;
    EXPECT_EQ(line.back(), 'Z');
    // The search leaves out the token's "ya29.a0" start, so a token that was merely shortened at
    // the front is caught as well.
    EXPECT_EQ(line.find("SnapshotTokenValue"), std::string::npos);
    EXPECT_EQ(unknown_expiry, "Google account: (email not looked up yet) | token valid=False expiry=unknown");
}

TEST_F(SnapshotTest, AnExpiredSignInIsDescribedNotRefreshed) {
    // A token endpoint that counts: the snapshot (built on the dashboard's thread for a
    // remote log) must never ask it for a new token.
    fakes::LoopbackServer token_endpoint("token-endpoint");
    // Atomic because the server's handler runs on a different thread from the test.
    std::atomic<int> asked{0};
    // The pattern matches whatever path is posted to, so a request to an unexpected path counts
    // too.
    token_endpoint.http().Post(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++asked;
        // The answer is a usable token, so a refresh would also turn the line to valid=True and
        // fail the text check below.
        res.set_content(R"({"access_token": "ya29.fresh", "expires_in": 3600})", "application/json");
    });
    token_endpoint.start();
    core::auth::CredentialData data;
    data.token = "ya29.a0ExpiredTokenValue";
    data.expiry = clock::now() - 60;
    // With the refresh token, endpoint and client filled in, a refresh would be possible; a count
    // of zero then shows that none was tried.
    data.refresh_token = "1//refresh-token-value";
    data.token_uri = token_endpoint.base_url() + "/token";
    data.client_id = "client";
    data.client_secret = "secret";
    core::auth::set_creds(std::make_shared<core::auth::Credential>(data));
    const auto line = line_starting(lines_of(snapshot()), "Google account: ");
    core::auth::set_creds(nullptr);
    EXPECT_EQ(line.rfind("Google account: (email not looked up yet) | token valid=False expiry=", 0), 0u) << line;
    EXPECT_EQ(asked, 0);
}

TEST(SnapshotText, ValuesAreWrittenTheWayTheSnapshotShowsThem) {
    using J = nlohmann::ordered_json;
    EXPECT_EQ(value_text(J(true)), "True");
    EXPECT_EQ(value_text(J(false)), "False");
    EXPECT_EQ(value_text(J(8)), "8");
    EXPECT_EQ(value_text(J("dark")), "dark");
    // Strings get quotes inside a list but stand bare on their own, as "dark" does above.
    EXPECT_EQ(value_text(J::array({"x", 2, false})), "['x', 2, False]");
    EXPECT_EQ(value_text(J(nullptr)), "None");

    // ordered_json keeps the order of the text, so theme comes before notify; plain json would
    // sort the keys and swap them.
    const J settings = J::parse(R"({"general": {"theme": "dark", "notify": true}, "upload": {"workers": 4}})");
    EXPECT_EQ(settings_lines(settings),
              (std::vector<std::string>{"Settings.general: theme=dark, notify=True", "Settings.upload: workers=4"}));

    // An absolute path can fall back to "/", but this relative name has no existing parent to
    // measure.
    EXPECT_EQ(disk_probe("relative-and-missing"), "relative-and-missing: not found");
}

}  // namespace
}  // namespace carrowen::diagnostics
