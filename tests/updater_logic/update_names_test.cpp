// Version order and the update file's name: both come from the server, so both are
// tables of what a server might send.
#include <gtest/gtest.h>

#include "updater_logic/update_errors.h"
#include "updater_logic/update_file_name.h"
#include "updater_logic/version_compare.h"

namespace carrowen::updater_logic {
namespace {

TEST(CompareVersions, OrdersDottedNumbersAndFallsBackToTextForOtherParts) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"1.0.2", "1.0.2", 0},
        {"1.0.2", "1.0.2.0", 0},        // padded to four parts
        {"1.0.10", "1.0.9", 1},         // numbers, not text
        {"0", "1.0.2", -1},
        {"1.0.2.0.1", "1.0.2", 1},      // more than four parts are kept
        {"1.0.2", "1.0.2.0.0", -1},     // the shorter list is the smaller
        {"1.0.2-beta", "1.0.2", 1},     // text order
        {"1.0.02", "1.0.2", 0},
        {"2.0", "10.0", -1},
        {"99999999999999999999.0", "1.0", 1},  // no overflow for long parts
        {"", "1.0.2", -1},              // not a number: text order
        {"1..2", "1.0.2", -1},     
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare_versions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(compare_versions(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(UpdateFileName, TakesTheLastPathSegmentBeforeAnyQuery) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://updates.example.com/dl/setup-1.0.3.exe?token=abc/def", "setup-1.0.3.exe"},
        {"https://updates.example.com/dl/Carrowen-1.0.3.zip#part", "Carrowen-1.0.3.zip"},
        {"https://updates.example.com/Carrowen.dmg", "Carrowen.dmg"},
        {"https://updates.example.com/a/%2E%2E", "%2E%2E"},  // not decoded: a plain name
        {"http://127.0.0.1:8080/files/x.zip", "x.zip"},
    };
    for (const auto& [url, name] : cases) EXPECT_EQ(update_file_name(url), name) << url;
}

TEST(UpdateFileName, RefusesNamesThatCouldLeaveTheDataFolderOrHitTheProgramsFiles) {
    const char* cases[] = {
        "https://updates.example.com/dl/",                // no name
        "https://updates.example.com",                     // no path at all
        "https://updates.example.com?x=/evil.exe",         // the query holds no name
        "https://updates.example.com/dl/..",
        "https://updates.example.com/dl/.",
        "https://updates.example.com/dl/..\\..\\evil.exe",  // backslashes
        "https://updates.example.com/dl/C:evil.exe",        // drive-relative on Windows
        "https://updates.example.com/dl/setup.exe:stream",  // alternate data stream
        "https://updates.example.com/dl/settings.json",
        "https://updates.example.com/dl/TOKEN.JSON",        // case-insensitive systems
        "https://updates.example.com/dl/pending_update.json",
        "https://updates.example.com/dl/app.log",
        "https://updates.example.com/dl/app.log.",          // Windows drops the dot
        "https://updates.example.com/dl/config.json.tmp",
        "https://updates.example.com/dl/a\tb.exe",
        "not an address",
    };
    for (const char* url : cases) EXPECT_THROW(update_file_name(url), UpdateRefused) << url;
    EXPECT_THROW(update_file_name("https://u.example.com/" + std::string(300, 'a')), UpdateRefused);
}

TEST(UpdateAddress, OnlyHttpsOrLoopbackHttp) {
    EXPECT_NO_THROW(require_update_url("https://updates.example.com/x.exe"));
    EXPECT_NO_THROW(require_update_url("http://127.0.0.1:9/x.exe"));
    EXPECT_NO_THROW(require_update_url("http://localhost:9/x.exe"));
    for (const char* url : {"http://updates.example.com/x.exe", "ftp://updates.example.com/x.exe",
                            "file:///etc/passwd", "http://127.0.0.1.example.com/x.exe", ""})
        EXPECT_THROW(require_update_url(url), UpdateRefused) << url;
}

}  // namespace
}  // namespace carrowen::updater_logic
