/*
 * Feeds small JSON records through a temporary folder and compares the resulting file or value
 * exactly. A record is first parsed by read_pending_record, and the parsed object then goes to
 * raise_attempts with the same path, which writes it back. Text that is not valid JSON fails at
 * the read, while valid JSON of the wrong shape fails only when the count is raised.
 */
#include "updater/pending_record.h"

#include <gtest/gtest.h>

#include "tests/support/temp_home.h"

namespace carrowen::updater {
namespace {

using carrowen::testing::read_file;
using carrowen::testing::TempDir;
using carrowen::testing::write_file;

// A missing or null count stands for zero, so both give 1. A new key goes at the end, while an
// existing 2 becomes 3 where it stands, ahead of "zzz". The number 2.0 is accepted and comes back
// as the integer 3.
TEST(PendingRecord, AttemptsRiseByOneAndEveryOtherKeyStaysInItsPlace) {
    struct Case {
        const char* record;
        const char* written;
    };
    const Case cases[] = {
        {R"({"version": "1.1.0", "path": "/d/u.zip", "platform": "Darwin", "main_exe_path": "/A/Carrowen.app"})",
         "{\n  \"version\": \"1.1.0\",\n  \"path\": \"/d/u.zip\",\n  \"platform\": \"Darwin\",\n"
         "  \"main_exe_path\": \"/A/Carrowen.app\",\n  \"attempts\": 1\n}"},
        {R"({"version": "1.1.0", "path": "/d/ü.zip", "is_forced": true, "attempts": 2, "zzz": [1, {"b": 2, "a": 1}]})",
         "{\n  \"version\": \"1.1.0\",\n  \"path\": \"/d/ü.zip\",\n  \"is_forced\": true,\n  \"attempts\": 3,\n"
         "  \"zzz\": [\n    1,\n    {\n      \"b\": 2,\n      \"a\": 1\n    }\n  ]\n}"},
        {R"({"attempts": null})", "{\n  \"attempts\": 1\n}"},
        {R"({"attempts": 2.0})", "{\n  \"attempts\": 3\n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        TempDir dir;
        const auto path = dir.path() / "pending_update.json";
        write_file(path, c.record);
        auto record = read_pending_record(path);
        EXPECT_EQ(raise_attempts(path, record), "");
        EXPECT_EQ(read_file(path), c.written);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "pending_update.json.tmp"));
    }
}

TEST(PendingRecord, GarbageIsUnreadableAndWrongShapesAreMalformed) {
    TempDir dir;
    const auto path = dir.path() / "pending_update.json";
    // The last two are invalid UTF-8: stray bytes before an object, and a lead byte with no
    // continuation inside a string.
    for (const char* garbage : {"", "{\"version\": ", "not json", "\xff\xfe{}", "{\"path\": \"\xc3\"}"}) {
        SCOPED_TRACE(garbage);
        write_file(path, garbage);
        EXPECT_THROW(read_pending_record(path), RecordUnreadable);
    }
    EXPECT_THROW(read_pending_record(dir.path() / "missing.json"), RecordUnreadable);

    for (const char* shape : {"[1, 2]", "\"text\"", "3", R"({"attempts": "2"})", R"({"attempts": [1]})",
                              R"({"attempts": true})"}) {
        SCOPED_TRACE(shape);
        write_file(path, shape);
        // This read is outside EXPECT_THROW, so a shape rejected already here fails the test.
        auto record = read_pending_record(path);
        EXPECT_THROW(raise_attempts(path, record), RecordMalformed);
        EXPECT_EQ(read_file(path), shape);  // nothing written over it
    }
}

TEST(PendingRecord, TextKeysOfOtherTypesReadAsEmpty) {
    const auto record = nlohmann::ordered_json::parse(R"({"version": 3, "path": "/x", "main_exe_path": null})");
    EXPECT_EQ(record_text(record, "version"), "");
    EXPECT_EQ(record_text(record, "path"), "/x");
    EXPECT_EQ(record_text(record, "main_exe_path"), "");
    // An array has no keys, yet the lookup must give empty text and not throw.
    EXPECT_EQ(record_text(nlohmann::ordered_json::array(), "path"), "");
}

}  // namespace
}  // namespace carrowen::updater
