// Test programs that talk D-Bus through Qt need its application object, as the program
// has; otherwise the same start as every test program: HOME in a temporary folder.
#include <gtest/gtest.h>

#include <QCoreApplication>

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
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    fs::remove_all(home, ec);
    return result;
}
