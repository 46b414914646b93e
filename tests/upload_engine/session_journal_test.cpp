// The session journal: entries, their age, and writes that never lose one another.

#include "upload_engine/session_journal.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/clock.h"
#include "base/thread_group.h"
#include "core/stores/json_store.h"
#include "tests/support/temp_home.h"

namespace carrowen::upload {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Puts entries into a SessionJournal, then checks them both through journal_get and by parsing the
// JSON file on disk, so what is read and what is stored are proved apart. The fixture pins the
// clock at T, which makes "created" and the age limit exact. session_key gets its own test on a
// real file, because part of the key comes from the file system.
constexpr double T = 1'700'000'000.5;

class Journal : public ::testing::Test {
protected:
    Journal() { clock::set_manual_time(T); }
    ~Journal() override { clock::clear_manual_time(); }

    Json stored() const {
        std::ifstream in(journal_.path());
        return Json::parse(in);
    }

    // Must be declared before journal_, which is built from its path.
    carrowen::testing::TempDir data_;
    SessionJournal journal_{data_.path()};
};

TEST_F(Journal, PutGetRemove) {
    EXPECT_EQ(journal_.path(), data_.path() / "upload_sessions.json");
    EXPECT_EQ(journal_.journal_get("k"), std::nullopt);  // no file yet
    journal_.journal_put("k", "https://upload.example/session?upload_id=1");
    journal_.journal_put("other", "https://upload.example/session?upload_id=2");
    EXPECT_EQ(journal_.journal_get("k"), "https://upload.example/session?upload_id=1");
    // T ends in .5, which a double holds exactly, so "created" can be compared for equality after
    // its trip through JSON text.
    EXPECT_EQ(stored()["k"], Json({{"url", "https://upload.example/session?upload_id=1"}, {"created", T}}));
    journal_.journal_remove("k");
    EXPECT_EQ(journal_.journal_get("k"), std::nullopt);
    EXPECT_EQ(journal_.journal_get("other"), "https://upload.example/session?upload_id=2");
    EXPECT_FALSE(fs::exists(data_.path() / "upload_sessions.json.tmp"));
}

TEST_F(Journal, EntriesOfSixDaysAreIgnoredAndDroppedAtTheNextWrite) {
    journal_.journal_put("old", "u1");
    clock::set_manual_time(T + SESSION_MAX_AGE - 1);
    EXPECT_EQ(journal_.journal_get("old"), "u1");
    // Written one second before the limit, so it is one second old when "old" reaches exactly
    // SESSION_MAX_AGE. That age already counts as expired.
    journal_.journal_put("young", "u2");
    clock::set_manual_time(T + SESSION_MAX_AGE);
    EXPECT_EQ(journal_.journal_get("old"), std::nullopt);
    EXPECT_TRUE(stored().contains("old"));  // reading changes nothing
    journal_.journal_remove("absent");      // nothing removed: no write
    EXPECT_TRUE(stored().contains("old"));
    journal_.journal_put("new", "u3");
    EXPECT_FALSE(stored().contains("old"));
    EXPECT_TRUE(stored().contains("young"));
}

TEST_F(Journal, OddContentReadsAsEmptyAndIsReplacedWhole) {
    // Unparsable text, JSON that is no object, and an object whose entries have the wrong shape.
    // The last text stays on disk for the checks after the loop.
    for (const char* text : {"not json", "[1, 2]", R"({"a": "text", "b": {"url": "u"}})"}) {
        std::ofstream(journal_.path()) << text;
        EXPECT_EQ(journal_.journal_get("a"), std::nullopt) << text;
    }
    // An entry without "created" counts as ancient.
    EXPECT_EQ(journal_.journal_get("b"), std::nullopt);
    journal_.journal_put("c", "u");
    // Comparing the whole file shows that the odd entries "a" and "b" went with the write.
    EXPECT_EQ(stored(), Json({{"c", {{"url", "u"}, {"created", T}}}}));
}

TEST_F(Journal, ConcurrentWritersKeepEveryEntry) {
    {
        // The inner scope ends the workers before the file is counted.
        ThreadGroup workers;
        for (int i = 0; i < 8; ++i)
            workers.start("upload-worker-" + std::to_string(i), [this, i](std::stop_token) {
                for (int j = 0; j < 10; ++j)
                    journal_.journal_put("file-" + std::to_string(i) + "-" + std::to_string(j), "u");
            });
    }
    // 8 workers times 10 distinct keys. Two overlapping read-and-rewrite cycles would drop an
    // entry and leave fewer.
    EXPECT_EQ(stored().size(), 80u);
}

TEST(SessionKey, ChangesWithContentTimeDestinationAndName) {
    carrowen::testing::TempDir dir;
    const fs::path file = dir.path() / "big.bin";
    std::ofstream(file) << "data";
    fs::last_write_time(file, fs::file_time_type::clock::now());
    const std::string key = session_key(file.string(), 4, "folder1", "big.bin");
    // The key runs path|size|mtime|folder|name. Only its two ends are compared, as the mtime
    // between them varies from run to run.
    EXPECT_EQ(key.rfind(fs::absolute(file).lexically_normal().string() + "|4|", 0), 0u) << key;
    EXPECT_EQ(key.substr(key.size() - std::string("|folder1|big.bin").size()), "|folder1|big.bin");
    // The same file through a roundabout path gives the same key.
    EXPECT_EQ(session_key((dir.path() / "." / "big.bin").string(), 4, "folder1", "big.bin"), key);

    // The file still holds 4 bytes: the size in the key is the caller's argument.
    EXPECT_NE(session_key(file.string(), 5, "folder1", "big.bin"), key);
    EXPECT_NE(session_key(file.string(), 4, "folder2", "big.bin"), key);
    EXPECT_NE(session_key(file.string(), 4, "folder1", "big-1.bin"), key);
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    EXPECT_NE(session_key(file.string(), 4, "folder1", "big.bin"), key);
    // A file that is gone has mtime 0.
    EXPECT_NE(session_key((dir.path() / "gone").string(), 4, "f", "n").find("|4|0|f|n"), std::string::npos);
}

}  // namespace
}  // namespace carrowen::upload
