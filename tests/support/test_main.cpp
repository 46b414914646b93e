// Test programs start with HOME in a temporary folder, so the log and the data folder of
// the process never touch the real user's files.
#include <gtest/gtest.h>

#include "base/path_text.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_env.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace {

// Where fork is missing (Windows), a death test runs its statement in this program started
// anew with this flag; like a forked child it keeps the folders of the test that started
// it, which then reads what the child wrote.
bool is_death_test_child(int argc, char** argv) {
    return std::any_of(argv, argv + argc, [](const char* arg) {
        return std::string_view(arg).starts_with("--gtest_internal_run_death_test");
    });
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (is_death_test_child(argc, argv)) {
        ::testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    }
    // A copy of a test started by the test itself works in that test's home, and leaves it.
    const auto given = carrowen::testing::get_env("CARROWEN_TEST_HOME");
    std::random_device rd;
    const fs::path home = given ? carrowen::path_from_text(*given)
                                : fs::temp_directory_path() / ("carrowen-home-" + std::to_string(rd()));
    fs::create_directories(home);
    carrowen::testing::set_env("HOME", carrowen::path_text(home));
    carrowen::testing::set_env("APPDATA", carrowen::path_text(home / "AppData"));
#ifdef _WIN32
    carrowen::testing::set_env("USERPROFILE", carrowen::path_text(home));
#endif
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    carrowen::testing::release_log_file();
    std::error_code ec;
    if (!given) fs::remove_all(home, ec);
    return result;
}
