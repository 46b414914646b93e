// Store updates from many threads at once: no update may be lost, no reader may see a
// half-written file.

#include <atomic>
#include <set>
#include <thread>

#include "core/stores/config_store.h"
#include "core/stores/history_store.h"
#include "core/stores/legacy_import.h"
#include "core/stores/settings_store.h"
#include "core/stores/store_paths.h"
#include "tests/core/stores/store_test_support.h"

namespace carrowen::core::store_test {
namespace {

constexpr int THREADS = 8;
constexpr int ROUNDS = 25;

// Runs `work(thread index)` on THREADS threads released together.
template <typename Work>
void run_together(Work work) {
    // Declared before the threads, because they are joined when the vector is destroyed at return
    // and must not outlive the flag they spin on. That join also keeps the by-reference use of
    // work valid and means the updates are finished when run_together returns.
    std::atomic<bool> go{false};
    std::vector<std::jthread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&go, &work, t] {
            while (!go.load()) std::this_thread::yield();
            work(t);
        });
    }
    go = true;
}

class ConcurrencyTest : public StoreTest {};

TEST_F(ConcurrencyTest, ConfigUpdatesOfDistinctKeysAreAllKept) {
    run_together([](int t) {
        for (int r = 0; r < ROUNDS; ++r) {
            // No two calls share a key, so 8 threads times 25 rounds must leave 200 entries; an
            // update that overwrote another would lower the count.
            update_config(Json::object({{"k" + std::to_string(t) + "-" + std::to_string(r), r}}));
        }
    });
    const Json config = get_config();
    EXPECT_EQ(config.size(), static_cast<std::size_t>(THREADS * ROUNDS));
    EXPECT_TRUE(log_.lines(Level::Error).empty());
}

TEST_F(ConcurrencyTest, ModifiedListsKeepEveryAddition) {
    run_together([](int t) {
        for (int r = 0; r < ROUNDS; ++r) {
            // The push happens inside the callback, so reading the list and writing it back form
            // one update. Thread 2 in round 3 adds 2 * 25 + 3 = 53, a number no other call adds.
            modify_config([&](Json& config) { config["recent"].push_back(t * ROUNDS + r); });
        }
    });
    std::set<int> seen;
    const Json config = get_config();
    for (const auto& value : config["recent"]) seen.insert(value.get<int>());
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(THREADS * ROUNDS));
}

TEST_F(ConcurrencyTest, HistoryRecordsAreAllKept) {
    run_together([](int t) {
        for (int r = 0; r < ROUNDS; ++r) {
            HistoryEntry entry;
            entry.direction = t % 2 ? "upload" : "download";
            entry.name = std::to_string(t) + "-" + std::to_string(r);
            entry.status = "completed";
            add_history(entry);
        }
    });
    const Json history = get_history();
    std::set<std::string> names;
    for (const auto& record : history) names.insert(record["folderName"].get<std::string>());
    // The record count catches lost entries, and the distinct names catch a duplicate standing in
    // for a lost one.
    EXPECT_EQ(history.size(), static_cast<std::size_t>(THREADS * ROUNDS));
    EXPECT_EQ(names.size(), static_cast<std::size_t>(THREADS * ROUNDS));
    const Json stats = get_stats();
    EXPECT_EQ(stats["upload"]["count"].get<int>() + stats["download"]["count"].get<int>(),
              THREADS * ROUNDS);
}

TEST_F(ConcurrencyTest, SettingsSavesOfDistinctKeysAreAllKept) {
    run_together([](int t) {
        for (int r = 0; r < ROUNDS; ++r) {
            save_settings(Json::parse(R"({"general": {"key)" + std::to_string(t) + "-" +
                                      std::to_string(r) + R"(": true}})"));
        }
    });
    // The section is read back with the defaults merged in, so their count is added to the 200
    // saved keys.
    EXPECT_EQ(get_settings("general").size(),
              DEFAULT_SETTINGS()["general"].size() + THREADS * ROUNDS);
}

TEST_F(ConcurrencyTest, LegacyImportDoesNotLoseConcurrentConfigUpdates) {
    run_together([](int t) {
        if (t == 0) {
            migrate_legacy_data();
            return;
        }
        for (int r = 0; r < ROUNDS; ++r) {
            update_config(Json::object({{"k" + std::to_string(t) + "-" + std::to_string(r), r}}));
        }
    });
    const Json config = get_config();
    EXPECT_EQ(config["legacyMigrated"], true);
    // Seven threads write 25 keys each, 175 in all; the other five entries come with the import,
    // legacyMigrated among them, giving 180.
    EXPECT_EQ(config.size(), static_cast<std::size_t>((THREADS - 1) * ROUNDS + 5));
}

TEST_F(ConcurrencyTest, ReadersNeverSeeAHalfWrittenFile) {
    const fs::path path = data_file("big.json");
    const Json small = Json::object({{"size", "small"}});
    Json big = Json::object({{"size", "big"}});
    for (int i = 0; i < 2000; ++i) big["entry" + std::to_string(i)] = std::string(50, 'x');
    // The file has to exist before the reader starts, or an early read would find nothing and
    // count as bad.
    save_json(path, small);

    std::atomic<bool> writing{true};
    std::atomic<int> bad_reads{0}, reads{0};
    {
        std::jthread reader([&] {
            while (writing.load()) {
                const Json value = load_json(path, nullptr);
                ++reads;
                // A read that fell back to null equals neither document, so it is counted as bad
                // too.
                if (value != small && value != big) ++bad_reads;
            }
        });
        for (int i = 0; i < 200; ++i) save_json(path, i % 2 ? small : big);
        // Has to be cleared inside the block: the reader is joined at its end and would otherwise
        // loop forever.
        writing = false;
    }
    // Without at least one read, zero bad reads would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(bad_reads.load(), 0);
    EXPECT_TRUE(log_.lines(Level::Warning).empty());
}

}  // namespace
}  // namespace carrowen::core::store_test
