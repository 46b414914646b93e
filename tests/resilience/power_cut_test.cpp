// A power cut while a JSON file is being replaced: the process dies between the complete
// temporary file and the rename, or at any moment of a run of writes. Each file must then
// hold the old or the new content whole, never nothing and never half a file, and the next
// write must work despite the temporary file left behind.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "core/data_folder.h"
#include "core/stores/config_store.h"
#include "core/stores/file_replace.h"
#include "core/stores/history_store.h"
#include "core/stores/settings_store.h"
#include "core/stores/store_paths.h"
#include "platform_paths/platform_paths.h"
#include "tests/support/temp_home.h"
#include "updater/pending_record.h"
#include "updater_logic/pending_update.h"
#include "upload_engine/session_journal.h"

namespace carrowen {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// One writer of a JSON file: where it writes, how it writes version `n`, and which version
// a whole file holds (the file parsed as the program wrote it, not through a tolerant
// loader that would hide a broken file behind defaults).
struct Store {
    const char* name;
    std::function<fs::path()> path;
    std::function<void(int version)> write;
    std::function<int(const Json& file)> version_in;
};

const Store STORES[] = {
    {"Settings", [] { return core::store_path(core::SETTINGS_FILE); },
     [](int n) { core::save_settings(Json{{"general", {{"autoCloseDelay", n}}}}); },
     [](const Json& file) { return file.at("general").at("autoCloseDelay").get<int>(); }},
    {"Config", [] { return core::store_path(core::CONFIG_FILE); },
     [](int n) { core::update_config(Json{{"lastUploadFolder", "folder-" + std::to_string(n)}}); },
     [](const Json& file) { return std::stoi(file.at("lastUploadFolder").get<std::string>().substr(7)); }},
    {"History", [] { return core::store_path(core::HISTORY_FILE); },
     [](int n) {
         core::HistoryEntry entry;
         entry.direction = "upload";
         entry.name = "run-" + std::to_string(n);
         entry.status = "completed";
         core::add_history(entry);
     },
     [](const Json& file) { return std::stoi(file.at(0).at("folderName").get<std::string>().substr(4)); }},
    {"UploadJournal", [] { return fs::path(core::APPDATA_DIR()) / upload::SESSION_JOURNAL; },
     [](int n) {
         upload::SessionJournal(core::APPDATA_DIR()).journal_put("key", "https://upload/" + std::to_string(n));
     },
     [](const Json& file) { return std::stoi(file.at("key").at("url").get<std::string>().substr(15)); }},
    {"PendingUpdate", [] { return platform_paths::get_pending_update_path(); },
     [](int n) {
         updater_logic::save_pending_update("2.0." + std::to_string(n), "/updates/setup.bin", "linux", "/apps/x");
     },
     [](const Json& file) { return std::stoi(file.at("version").get<std::string>().substr(4)); }},
    {"UpdaterRecord", [] { return platform_paths::get_pending_update_path(); },
     [](int n) {
         // The updater raises the count by one; version n is a record with n attempts.
         const fs::path path = platform_paths::get_pending_update_path();
         nlohmann::ordered_json record = fs::exists(path) ? updater::read_pending_record(path)
                                                          : nlohmann::ordered_json{{"version", "2.0.0"}};
         record["attempts"] = n - 1;
         updater::raise_attempts(path, record);
     },
     [](const Json& file) { return file.at("attempts").get<int>(); }},
};

void PrintTo(const Store& store, std::ostream* out) { *out << store.name; }

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs `work` in a child process and waits for it; its wait status.
int in_child(const std::function<void()>& work, const std::function<void(pid_t)>& meanwhile = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        work();
        ::_exit(0);
    }
    if (meanwhile) meanwhile(pid);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

bool killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

class PowerCut : public ::testing::TestWithParam<Store> {
protected:
    PowerCut() { core::reset_appdata_dir_for_tests(); }
    ~PowerCut() override { core::reset_appdata_dir_for_tests(); }

    // The version the file holds; fails the test when it is missing, empty or broken.
    int version_on_disk() {
        const Store& store = GetParam();
        const std::string text = read_bytes(store.path());
        Json parsed = Json::parse(text, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << store.name << " holds broken JSON: '" << text << "'";
        if (parsed.is_discarded()) return -1;
        return store.version_in(parsed);
    }

    testing::ScopedHome home_;
};

TEST_P(PowerCut, CutBeforeTheRenameKeepsTheOldFileAndTheNextWriteWorks) {
    const Store& store = GetParam();
    store.write(1);
    const fs::path path = store.path();
    const std::string before = read_bytes(path);
    ASSERT_EQ(version_on_disk(), 1);

    const int status = in_child([&] {
        core::ScopedBeforeReplace cut([&](const fs::path& target) {
            if (target == path) ::raise(SIGKILL);
        });
        store.write(2);
    });
    ASSERT_TRUE(killed(status)) << "the write never reached the rename";
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(version_on_disk(), 1);

    // The temporary file the cut left behind does not stand in the way.
    store.write(3);
    EXPECT_EQ(version_on_disk(), 3);
}

TEST_P(PowerCut, CutBeforeTheFirstRenameLeavesNoFileRatherThanABrokenOne) {
    const Store& store = GetParam();
    const fs::path path = store.path();
    const int status = in_child([&] {
        core::ScopedBeforeReplace cut([&](const fs::path& target) {
            if (target == path) ::raise(SIGKILL);
        });
        store.write(1);
    });
    ASSERT_TRUE(killed(status));
    EXPECT_FALSE(fs::exists(path));
    store.write(2);
    EXPECT_EQ(version_on_disk(), 2);
}

// Kills at random moments of a stream of writes; the seed is printed so a failure repeats.
TEST_P(PowerCut, KilledAtRandomMomentsTheFileIsAlwaysAWholeVersion) {
    const Store& store = GetParam();
    store.write(1);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    int last = 1;
    for (int round = 0; round < 8; ++round) {
        const int from = last + 1;
        const double delay = std::uniform_real_distribution<double>(0.0, 0.02)(random);
        const int status = in_child(
            [&] {
                for (int n = from;; ++n) store.write(n);
            },
            [&](pid_t pid) {
                clock::sleep_for(delay);
                ::kill(pid, SIGKILL);
            });
        ASSERT_TRUE(killed(status));
        const int now = version_on_disk();
        ASSERT_GE(now, last) << "round " << round;
        last = now;
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, PowerCut, ::testing::ValuesIn(STORES),
                         [](const auto& store) { return std::string(store.param.name); });

}  // namespace
}  // namespace carrowen
