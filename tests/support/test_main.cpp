// Test programs start with HOME in a temporary folder, so the log and the data folder of
// the process never touch the real user's files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::random_device rd;
    const fs::path home = fs::temp_directory_path() / ("carrowen-home-" + std::to_string(rd()));
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("APPDATA", (home / "AppData").c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    fs::remove_all(home, ec);
    return result;
}
