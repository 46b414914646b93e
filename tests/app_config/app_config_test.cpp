#include "app_config/app_config.h"

#include <gtest/gtest.h>

#include "tests/support/temp_home.h"

namespace carrowen::app_config {
namespace {

using carrowen::testing::TempDir;
using carrowen::testing::write_file;

// STREQ compares the characters; EXPECT_EQ on C strings would compare the pointers.
TEST(AppConfig, IdentityConstants) {
    EXPECT_STREQ(APP_NAME, "Carrowen");
    EXPECT_STREQ(APP_VERSION, "1.0.2");
    EXPECT_STREQ(APP_USER_MODEL_ID, "Kestrelon.Carrowen");
}

TEST(AppConfig, BuildSettingsFileOverridesPresentKeysEvenWhenEmpty) {
    TempDir resources;
    write_file(resources.path() / "build_settings.json",
               R"({"server_url": "http://127.0.0.1:5000/api", "dashboard_app_id": "",
                   "google_api_root": "http://127.0.0.1:6000", "time_scale": 50})");
    // An empty result means success; otherwise the text describes the problem.
    EXPECT_EQ(load_build_settings(resources.path()), "");
    const BuildSettings s = build_settings();
    EXPECT_EQ(s.server_url, "http://127.0.0.1:5000/api");
    // A key that is present but empty replaces the compiled value, which lets a file switch a
    // setting off.
    EXPECT_EQ(s.dashboard_app_id, "");
    EXPECT_EQ(s.google_api_root, "http://127.0.0.1:6000");
    EXPECT_EQ(s.ip_echo_url, compiled_build_settings().ip_echo_url);  // absent key keeps the build's
    EXPECT_DOUBLE_EQ(s.time_scale, 50.0);
    EXPECT_EQ(SERVER_URL(), "http://127.0.0.1:5000/api");
}

TEST(AppConfig, MissingOrBrokenFileKeepsTheCompiledValues) {
    TempDir resources;
    // The file is optional, so its absence is no error.
    EXPECT_EQ(load_build_settings(resources.path()), "");
    EXPECT_EQ(build_settings().google_api_root, compiled_build_settings().google_api_root);
    write_file(resources.path() / "build_settings.json", "{not json");
    // A file that cannot be parsed is reported, yet the settings remain usable with their compiled
    // values.
    EXPECT_NE(load_build_settings(resources.path()), "");
    EXPECT_EQ(build_settings().server_url, compiled_build_settings().server_url);
    write_file(resources.path() / "build_settings.json", R"({"time_scale": 0.5})");
    load_build_settings(resources.path());
    EXPECT_DOUBLE_EQ(build_settings().time_scale, 1.0);  // only speeds up, never slows down
}

// The second argument of parse_build_settings tells whether this is a development build. The same
// text is parsed both ways, so any difference in the results comes from that flag alone.
TEST(AppConfig, DevelopmentOnlyKeysAreIgnoredByPackagedBuilds) {
    const std::string text = R"({"google_api_root": "http://127.0.0.1:6000", "time_scale": 10,
                                 "update_system": "mac", "app_bundle_path": "/Applications/Carrowen.app",
                                 "dialog_answers": "/home/ana/answers.txt"})";
    const BuildSettings packaged = parse_build_settings(text, false);
    EXPECT_EQ(packaged.google_api_root, "http://127.0.0.1:6000");  // ordinary keys still count
    EXPECT_DOUBLE_EQ(packaged.time_scale, 1.0);
    EXPECT_EQ(packaged.update_system, "");
    EXPECT_EQ(packaged.app_bundle_path, "");
    EXPECT_EQ(packaged.dialog_answers, "") << "a packaged build always shows the real dialogs";

    const BuildSettings development = parse_build_settings(text, true);
    EXPECT_DOUBLE_EQ(development.time_scale, 10.0);
    EXPECT_EQ(development.update_system, "mac");
    EXPECT_EQ(development.app_bundle_path, "/Applications/Carrowen.app");
    EXPECT_EQ(development.dialog_answers, "/home/ana/answers.txt");

    // A value of the wrong type is treated as absent and does not throw.
    EXPECT_EQ(parse_build_settings(R"({"update_system": 1, "app_bundle_path": null})", true).update_system, "");
    // Text that is valid JSON but not an object is an error for the whole file.
    EXPECT_THROW(parse_build_settings("[1]", true), std::exception);
}

TEST(AppConfig, PlainHttpOnlyForLoopback) {
    const std::pair<const char*, bool> cases[] = {
        {"https://www.googleapis.com", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.9.0.1/api", true},
        {"http://localhost:9000/api", true},
        {"http://[::1]:9000", true},
        {"http://example.com", false},
        {"http://127.0.0.1.example.com/", false},
        {"http://10.0.0.1:80", false},
        {"http://localhost.evil.com", false},
        {"ftp://127.0.0.1", false},
        {"https://", false},
        {"", false},
        // What a hand split of host and port reads as loopback names another host.
        {"http://localhost:1@other-host/", false},
        {"http://127.0.0.1:80@other-host/api", false},
        {"http://localhost#@other-host/", true},
        {"https://user:secret@example.com/api", false},
        {"https://token@example.com/", false},
        {"http://127.0.0.1:8080/x?next=http://other-host", true},
        {"http://0x7f.1/", true},
        {"http://2130706433/", true},
        {"http://127.0.0.1%2eevil.com/", false},
        {"http:/127.0.0.1/", false},
        {"http://[::ffff:10.0.0.1]/", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(is_allowed_root(url), allowed) << url;
}

}  // namespace
}  // namespace carrowen::app_config
