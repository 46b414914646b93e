/*
 * Creates and removes the temporary folders of the tests and holds their small file helpers.
 * Removal first closes the log file, then restores access rights, then deletes, with file system
 * errors ignored so that a destructor does not throw over them.
 */
#include "tests/support/temp_home.h"

#include "app_logger/logger.h"
#include "app_logger/rotating_file_handler.h"
#include "base/path_text.h"

#include <fstream>
#include <random>
#include <sstream>

namespace carrowen::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device rd;
    for (;;) {
        path_ = fs::temp_directory_path() / ("carrowen-test-" + std::to_string(rd()));
        // create_directory gives false for a folder that already exists, so a number in use leads
        // to another try.
        if (fs::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    release_log_file();  // the log may have been set up inside this folder
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    // A test may have taken rights away; they are added back on each entry before the iterator
    // moves on and descends into it.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

// dir_ is declared before the variables, so it exists when they are set and is removed only after
// they are restored.
ScopedHome::ScopedHome()
    : home_("HOME", path_text(dir_.path())), appdata_("APPDATA", path_text(dir_.path() / "AppData")) {
#ifdef _WIN32
    profile_.emplace("USERPROFILE", path_text(dir_.path()));
#endif
}

void release_log_file() {
    if (auto log = std::dynamic_pointer_cast<app_logger::RotatingFileHandler>(app_logger::file_handler())) log->close();
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string relative_text(const fs::path& path, const fs::path& root) {
    const std::u8string text = path.lexically_relative(root).generic_u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace carrowen::testing
