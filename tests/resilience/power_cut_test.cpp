// A power cut while a JSON file is being replaced: the process dies between the complete
// temporary file and the rename, or at any moment of a run of writes. Each file must then
// hold the old or the new content whole, never nothing and never half a file, and the next
// write must work despite the temporary file left behind.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/path_text.h"
#include "core/data_folder.h"
#include "core/stores/config_store.h"
#include "core/stores/file_replace.h"
#include "core/stores/history_store.h"
#include "core/stores/settings_store.h"
#include "core/stores/store_paths.h"
#include "platform_paths/platform_paths.h"
#include "tests/support/child_process.h"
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

// The copy of the test process that the cut ends. POSIX forks it at the moment. Windows
// has no fork: the test program runs again on the same test with COPY_ROLE set (to the
// value the test gives it), in the test's own home, does the work and dies there.
constexpr const char* COPY_ROLE = "CARROWEN_POWER_CUT_COPY";

// Set in the copy only.
std::optional<std::string> copy_role() { return testing::get_env(COPY_ROLE); }

#ifdef _WIN32
// What a copy that cut itself ends with.
constexpr UINT CUT_CODE = 0xC0DEC0DE;

void die_now() { TerminateProcess(GetCurrentProcess(), CUT_CODE); }

bool cut(const testing::ChildEnd& end) { return end.killed || end.exit_code == static_cast<int>(CUT_CODE); }

std::string this_program() {
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
    return path_text(fs::path(std::wstring(buffer, length)));
}

// Runs `work` in a copy of this process and waits for it; `meanwhile` may kill it.
testing::ChildEnd in_child(const std::function<void()>&, const std::string& role = "cut",
                           const std::function<void(testing::ChildProcess&)>& meanwhile = {}) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::optional<testing::ChildProcess> child;
    {
        const testing::ScopedEnv role_env(COPY_ROLE, role);
        // tests/support/test_main.cpp: the copy's HOME and APPDATA are this test's.
        const testing::ScopedEnv home("CARROWEN_TEST_HOME", testing::get_env("HOME"));
        child.emplace(std::vector<std::string>{this_program(), filter});
    }
    if (meanwhile) meanwhile(*child);
    return child->wait();
}
#else
void die_now() { ::raise(SIGKILL); }

bool cut(const testing::ChildEnd& end) { return end.killed; }

// Runs `work` in a child process and waits for it; `meanwhile` may kill it.
testing::ChildEnd in_child(const std::function<void()>& work, const std::string& = "cut",
                           const std::function<void(pid_t)>& meanwhile = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        work();
        ::_exit(0);
    }
    if (meanwhile) meanwhile(pid);
    int status = 0;
    ::waitpid(pid, &status, 0);
    testing::ChildEnd end;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) end.killed = true;
    else if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
    return end;
}
#endif

class PowerCut : public ::testing::TestWithParam<Store> {
protected:
    PowerCut() {
        // The copy works in the home of the test that started it.
        if (!copy_role()) home_.emplace();
        core::reset_appdata_dir_for_tests();
    }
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

    std::optional<testing::ScopedHome> home_;  // none in the copy
};

TEST_P(PowerCut, CutBeforeTheRenameKeepsTheOldFileAndTheNextWriteWorks) {
    const Store& store = GetParam();
    const fs::path path = store.path();
    const auto cut_write = [&] {
        core::ScopedBeforeReplace at_rename([&](const fs::path& target) {
            if (target == path) die_now();
        });
        store.write(2);
    };
    if (copy_role()) return cut_write();
    store.write(1);
    const std::string before = read_bytes(path);
    ASSERT_EQ(version_on_disk(), 1);

    const auto end = in_child(cut_write);
    ASSERT_TRUE(cut(end)) << "the write never reached the rename: " << end;
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(version_on_disk(), 1);

    // The temporary file the cut left behind does not stand in the way.
    store.write(3);
    EXPECT_EQ(version_on_disk(), 3);
}

TEST_P(PowerCut, CutBeforeTheFirstRenameLeavesNoFileRatherThanABrokenOne) {
    const Store& store = GetParam();
    const fs::path path = store.path();
    const auto cut_write = [&] {
        core::ScopedBeforeReplace at_rename([&](const fs::path& target) {
            if (target == path) die_now();
        });
        store.write(1);
    };
    if (copy_role()) return cut_write();
    const auto end = in_child(cut_write);
    ASSERT_TRUE(cut(end)) << end;
    EXPECT_FALSE(fs::exists(path));
    store.write(2);
    EXPECT_EQ(version_on_disk(), 2);
}

// Kills at random moments of a stream of writes; the seed is printed so a failure repeats.
TEST_P(PowerCut, KilledAtRandomMomentsTheFileIsAlwaysAWholeVersion) {
    const Store& store = GetParam();
    const auto write_from = [&store](int from) {
        for (int n = from;; ++n) store.write(n);
    };
    if (const auto role = copy_role()) return write_from(std::stoi(*role));
    store.write(1);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    int last = 1;
    for (int round = 0; round < 8; ++round) {
        const int from = last + 1;
        const double delay = std::uniform_real_distribution<double>(0.0, 0.02)(random);
#ifdef _WIN32
        // The copy starts far slower than a fork: the moment counts from its first write
        // (seen without opening the file, which would stand in the way of its rename).
        std::error_code error;
        const auto seen = fs::last_write_time(store.path(), error);
        const auto changed = [&] {
            std::error_code ignored;
            return fs::last_write_time(store.path(), ignored) != seen;
        };
        const auto end = in_child([] {}, std::to_string(from), [&](testing::ChildProcess& child) {
            for (int i = 0; i < 3000 && !changed() && !child.ended(); ++i) clock::sleep_for(0.005);
            clock::sleep_for(delay);
            child.kill();
        });
#else
        const auto end = in_child([&] { write_from(from); }, "", [&](pid_t pid) {
            clock::sleep_for(delay);
            ::kill(pid, SIGKILL);
        });
#endif
        ASSERT_TRUE(cut(end)) << end;
        const int now = version_on_disk();
        ASSERT_GE(now, last) << "round " << round;
        last = now;
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, PowerCut, ::testing::ValuesIn(STORES),
                         [](const auto& store) { return std::string(store.param.name); });

}  // namespace
}  // namespace carrowen
